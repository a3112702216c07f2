/*
 * Runs queued jobs one at a time on a single thread, and calls the refresh when it is due and no
 * job waits. Submitters and that thread share the queue and the finishing flag under one lock, but
 * jobs and the refresh run outside it, so submitting never waits for a running one. Once finishing
 * is set nothing more is queued, and jobs left over are called with false.
 */
#include "tools/bench/live/PluginWorker.h"

#include <pthread.h>

#include <utility>

PluginWorker::PluginWorker(const char* name, std::function<void()> refresh, std::chrono::milliseconds period)
    : refresh_(std::move(refresh)), period_(period), thread_([this] { Run(); }) {
    pthread_setname_np(thread_.native_handle(), name);
}

PluginWorker::~PluginWorker() { Finish(); }

void PluginWorker::Submit(Job job) { Add(std::move(job), false); }

void PluginWorker::SubmitFirst(Job job) { Add(std::move(job), true); }

void PluginWorker::Add(Job job, bool first) {
    {
        const vexlo::ScopedLock hold(lock_);
        if (!finishing_) {
            if (first) {
                jobs_.push_front(std::move(job));
            } else {
                jobs_.push_back(std::move(job));
            }
            wake_.notify_one();
            return;
        }
    }
    // Runs on the submitter's own thread, after lock_ is released, so a job that submits another
    // does not block on it.
    job(false);
}

void PluginWorker::Finish() {
    std::deque<Job> dropped;
    {
        const vexlo::ScopedLock hold(lock_);
        finishing_ = true;
        wake_.notify_one();
    }
    // A second call, such as the destructor's after an explicit Finish, finds nothing to join and
    // an empty queue.
    if (thread_.joinable()) thread_.join();
    {
        const vexlo::ScopedLock hold(lock_);
        dropped.swap(jobs_);
    }
    for (Job& job : dropped) job(false);
}

void PluginWorker::Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point due = Clock::now() + period_;
    for (;;) {
        Job job;
        {
            vexlo::MutexLock hold(lock_);
            while (!finishing_ && jobs_.empty()) {
                if (!refresh_) {
                    hold.Wait(wake_);
                } else if (hold.WaitUntil(wake_, due)) {
                    break;
                }
            }
            if (finishing_) return;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
        }
        if (job) {
            job(true);
        } else if (refresh_ && Clock::now() >= due) {
            refresh_();
            // Counted from the refresh's end: with a 100 ms period and a 30 ms refresh, starts lie
            // at least 130 ms apart.
            due = Clock::now() + period_;
        }
    }
}
