#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

#include "common/Mutex.h"

// The one thread that calls a plug-in for the browsers' requests, so that the
// server's thread never waits on a plug-in. Jobs run in turn; one put first
// (a motor Stop) runs before every other still waiting. Between jobs, the
// refresh (if any) runs every period, to keep what the page reads current.
class PluginWorker {
public:
    // Called once: with true on the worker's thread to do the job, with false
    // when the worker ends before it ran.
    using Job = std::function<void(bool run)>;

    // The name is the thread's, as ps and top show it.
    explicit PluginWorker(const char* name, std::function<void()> refresh = {},
                          std::chrono::milliseconds period = std::chrono::milliseconds::zero());
    ~PluginWorker();
    PluginWorker(const PluginWorker&) = delete;
    PluginWorker& operator=(const PluginWorker&) = delete;

    void Submit(Job job);
    void SubmitFirst(Job job);
    // Ends the thread after the job in hand; the jobs still waiting are
    // called with false. Later jobs are called with false at once.
    void Finish();

private:
    void Add(Job job, bool first);
    void Run();

    const std::function<void()> refresh_;
    const std::chrono::milliseconds period_;
    // Submitters (the server's thread, main) and the worker's thread meet here.
    vexlo::Mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_ VEXLO_GUARDED_BY(lock_);
    bool finishing_ VEXLO_GUARDED_BY(lock_) = false;
    std::thread thread_;
};
