#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/phidget21/BoardModel.h"
#include "platform/phidget21/phidget21.h"

namespace vexlo::phidget21 {

template <class Callback>
struct Registration {
    Callback callback = nullptr;
    void* userPtr = nullptr;
};

using AttachFunction = int (*)(CPhidgetHandle, void*);
using ErrorFunction = int (*)(CPhidgetHandle, void*, int, const char*);
using VelocityChangeFunction = int (*)(CPhidgetStepperHandle, void*, int, double);

struct Handlers {
    Registration<AttachFunction> onAttach;
    Registration<AttachFunction> onDetach;
    Registration<ErrorFunction> onError;
    Registration<VelocityChangeFunction> onVelocityChange;
};

// What the layer keeps for one handle. Callers only ever see its address.
struct Handle {
    Handlers handlers;
    bool open = false;
    int serialNumber = 0;
    BoardModel* board = nullptr;  // held from open to close, attached or not
};

struct Event {
    enum class Kind { Attach, Detach, Error, VelocityChange };
    Event(Kind eventKind, Handle* to) : kind(eventKind), handle(to) {}

    Kind kind;
    Handle* handle;
    int channel = 0;
    double velocity = 0.0;
    int code = 0;
    std::string description;
};

// The layer's state: the boards present, the handles, and the events on their
// way to the handlers. One lock guards all of it; handlers run on the
// dispatcher thread without it, so they may call the layer. The dispatcher
// starts with the first event, the motion thread with the first board that
// lives in real time; both are joined when the library unloads.
class Registry {
public:
    static Registry& Instance();
    ~Registry();

    std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }

    // Unless said otherwise, the members below expect the lock to be held.
    Handle* CreateHandle();
    Handle* Find(const void* key);
    void DeleteHandle(Handle& handle, std::unique_lock<std::mutex>& lock);
    void Open(Handle& handle, int serialNumber);
    // Also waits until a handler of the handle that is running on another
    // thread has returned, so none runs after this.
    void Close(Handle& handle, std::unique_lock<std::mutex>& lock);

    void AddBoard(BoardModel& board);
    void RemoveBoard(BoardModel& board);
    void SetAttached(BoardModel& board, bool attached);
    void Raise(BoardModel& board, Event event);

    bool WaitIdle(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit);

    // Wakes the motion thread: a board in real time may have changed.
    void Poke() { animateWake_.notify_all(); }

    // Records a CPhidgetStepper_* call on the handle's board; true when the
    // board is attached.
    bool Record(Handle& handle, const char* function, int channel);

    // Records the call and, while the board is attached, lets access work on
    // the board's channels (and tells it whether the board refuses values
    // outside its limits). Takes the lock itself.
    template <class Access>
    int Call(const void* key, const char* function, int channel, Access access) {
        std::lock_guard lock(mutex_);
        Handle* handle = Find(key);
        if (handle == nullptr) return PHIDGET21_INVALID_ARGUMENT;
        if (!Record(*handle, function, channel)) return PHIDGET21_NOT_ATTACHED;
        const int result = access(handle->board->channels_, handle->board->KeepsLimits());
        handle->board->UpdateStopped();
        // A motor may have been given somewhere to go.
        if (handle->board->NeedsTime()) Poke();
        return result;
    }

private:
    Registry() = default;

    void Bind(Handle& handle, BoardModel& board);
    void Offer(BoardModel& board);
    void Post(Event event);
    void Dispatch();
    // Lets time pass for the boards that need it, until the layer unloads.
    void Animate();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<std::unique_ptr<Handle>> handles_;
    std::vector<BoardModel*> boards_;
    std::deque<Event> events_;
    Handle* running_ = nullptr;  // whose handler the dispatcher is running
    bool stopping_ = false;
    std::thread dispatcher_;
    std::condition_variable animateWake_;
    std::thread animator_;
};

}  // namespace vexlo::phidget21
