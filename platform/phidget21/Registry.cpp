/*
 * Pairs open handles with boards by serial number and carries what happens on a board to the
 * handle's callbacks. A pair can form from either side: Open looks for a free board, Offer for a
 * waiting handle, and both end in Bind. Board changes go through Post into one queue, which
 * Dispatch empties one event at a time on its own thread, so callbacks run in the order their
 * events were posted. Animate moves boards that need time on a second thread.
 */
#include "platform/phidget21/Registry.h"

#include <algorithm>
#include <stdexcept>

namespace vexlo::phidget21 {
namespace {

// Runs without the lock. An event without a registered callback is dropped, and the callback's
// result is ignored.
void Deliver(const Event& event, const Handlers& handlers) {
    const auto generic = reinterpret_cast<CPhidgetHandle>(event.handle);
    switch (event.kind) {
        case Event::Kind::Attach:
            if (const auto& r = handlers.onAttach; r.callback != nullptr) r.callback(generic, r.userPtr);
            break;
        case Event::Kind::Detach:
            if (const auto& r = handlers.onDetach; r.callback != nullptr) r.callback(generic, r.userPtr);
            break;
        case Event::Kind::Error:
            if (const auto& r = handlers.onError; r.callback != nullptr) {
                r.callback(generic, r.userPtr, event.code, event.description.c_str());
            }
            break;
        case Event::Kind::VelocityChange:
            if (const auto& r = handlers.onVelocityChange; r.callback != nullptr) {
                r.callback(reinterpret_cast<CPhidgetStepperHandle>(event.handle), r.userPtr, event.channel,
                           event.velocity);
            }
            break;
    }
}

}  // namespace

Registry& Registry::Instance() {
    static Registry registry;
    return registry;
}

Registry::~Registry() {
    {
        // Set under the lock so that neither thread can test the flag and then miss the
        // notification. The lock is released before the joins, since both threads must take it
        // again to finish.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    animateWake_.notify_all();
    if (dispatcher_.joinable()) dispatcher_.join();
    if (animator_.joinable()) animator_.join();
}

Handle* Registry::CreateHandle() { return handles_.emplace_back(std::make_unique<Handle>()).get(); }

// Compares addresses without dereferencing the key, so a pointer to a deleted or foreign handle
// just yields null.
Handle* Registry::Find(const void* key) {
    auto it = std::find_if(handles_.begin(), handles_.end(), [key](const auto& handle) { return handle.get() == key; });
    return it == handles_.end() ? nullptr : it->get();
}

void Registry::DeleteHandle(Handle& handle, std::unique_lock<std::mutex>& lock) {
    // Closing first removes the queued events that still point at the handle.
    if (handle.open) Close(handle, lock);
    std::erase_if(handles_, [&handle](const auto& held) { return held.get() == &handle; });
}

void Registry::Open(Handle& handle, int serialNumber) {
    // Marked open even when no board matches, so that Offer can find the handle when one appears.
    handle.open = true;
    handle.serialNumber = serialNumber;
    auto it = std::find_if(boards_.begin(), boards_.end(), [serialNumber](const BoardModel* board) {
        return board->serialNumber_ == serialNumber && board->owner_ == nullptr;
    });
    if (it != boards_.end()) Bind(handle, **it);
}

void Registry::Close(Handle& handle, std::unique_lock<std::mutex>& lock) {
    // Must come before Offer below, which would otherwise give the board straight back to this
    // handle.
    handle.open = false;
    std::erase_if(events_, [&handle](const Event& event) { return event.handle == &handle; });
    // Dropping events may have emptied the queue WaitIdle is watching.
    idle_.notify_all();
    if (BoardModel* board = handle.board) {
        handle.board = nullptr;
        board->owner_ = nullptr;
        Offer(*board);
    }
    // A handler closing its own handle runs on the dispatcher: nothing to wait for.
    if (std::this_thread::get_id() != dispatcher_.get_id()) {
        // The wait releases the lock, which Dispatch needs to clear running_. Other threads may
        // therefore change the registry before Close returns.
        idle_.wait(lock, [this, &handle] { return running_ != &handle; });
    }
}

void Registry::AddBoard(BoardModel& board) {
    const bool taken = std::any_of(boards_.begin(), boards_.end(), [&board](const BoardModel* present) {
        return present->serialNumber_ == board.serialNumber_;
    });
    // Thrown before anything is stored, so a refused board leaves no trace.
    if (taken)
        throw std::logic_error("a board with serial number " + std::to_string(board.serialNumber_) +
                               " is present already");
    boards_.push_back(&board);
    Offer(board);
    if (!board.NeedsTime()) return;
    if (!animator_.joinable()) animator_ = std::thread([this] { Animate(); });
    Poke();
}

void Registry::RemoveBoard(BoardModel& board) {
    if (Handle* owner = board.owner_) {
        if (board.attached_) Post(Event(Event::Kind::Detach, owner));
        // The handle stays open without a board: its calls fail, and a later board with the same
        // serial number is offered to it.
        owner->board = nullptr;
        board.owner_ = nullptr;
    }
    std::erase(boards_, &board);
}

void Registry::SetAttached(BoardModel& board, bool attached) {
    if (board.attached_ == attached) return;
    board.attached_ = attached;
    // The owner keeps the board through a detach, so a later attach reports to the same handle.
    if (board.owner_ != nullptr) {
        Post(Event(attached ? Event::Kind::Attach : Event::Kind::Detach, board.owner_));
    }
}

void Registry::Raise(BoardModel& board, Event event) {
    if (board.owner_ == nullptr || !board.attached_) return;
    event.handle = board.owner_;
    Post(std::move(event));
}

bool Registry::Record(Handle& handle, const char* function, int channel) {
    if (handle.board == nullptr) return false;
    std::vector<BoardCall>& calls = handle.board->calls_;
    // Trims in bulk rather than on each call: at 8192 entries the oldest 4096 go, and the new call
    // makes 4097.
    if (calls.size() >= 2 * BoardModel::kKeptCalls) {
        calls.erase(calls.begin(), calls.end() - static_cast<std::ptrdiff_t>(BoardModel::kKeptCalls));
    }
    calls.push_back({function, channel});
    return handle.board->attached_;
}

bool Registry::WaitIdle(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit) {
    // An event leaves the queue before its handler runs, so an empty queue alone does not mean it
    // was handled.
    return idle_.wait_for(lock, limit, [this] { return events_.empty() && running_ == nullptr; });
}

// The oldest open handle that still waits for the board's serial number gets
// the board, which has no owner.
void Registry::Offer(BoardModel& board) {
    // Handles are kept in order of creation, so of two waiting handles the one created first wins,
    // even if it was opened last.
    auto it = std::find_if(handles_.begin(), handles_.end(), [&board](const auto& handle) {
        return handle->open && handle->board == nullptr && handle->serialNumber == board.serialNumber_;
    });
    if (it != handles_.end()) Bind(**it, board);
}

void Registry::Bind(Handle& handle, BoardModel& board) {
    handle.board = &board;
    board.owner_ = &handle;
    // A detached board binds silently; SetAttached posts the event once it attaches.
    if (board.attached_) Post(Event(Event::Kind::Attach, &handle));
}

void Registry::Post(Event event) {
    events_.push_back(std::move(event));
    if (!dispatcher_.joinable()) dispatcher_ = std::thread([this] { Dispatch(); });
    wake_.notify_one();
}

void Registry::Animate() {
    // Fine enough for a smooth profile, coarse enough to cost next to nothing;
    // idle boards cost nothing at all.
    constexpr auto kTick = std::chrono::milliseconds(5);
    std::unique_lock lock(mutex_);
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        // The unload may have come before this thread first took the lock.
        if (stopping_) return;
        const bool busy = std::any_of(boards_.begin(), boards_.end(), [](const BoardModel* b) { return b->Busy(); });
        if (!busy) {
            // Nothing changes until a call gives a motor somewhere to go; the
            // time spent waiting moved nothing.
            animateWake_.wait(lock);
            // Without this, a motor started after a minute of idling would be advanced by 60
            // seconds in its first step.
            last = std::chrono::steady_clock::now();
            continue;
        }
        // A Poke during the tick only rechecks the flag and does not cut the tick short.
        if (animateWake_.wait_for(lock, kTick, [this] { return stopping_; })) return;
        const auto now = std::chrono::steady_clock::now();
        // Uses measured time, not kTick: a wake-up after 12 ms advances the boards by 0.012
        // seconds.
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        for (BoardModel* board : boards_) {
            if (board->NeedsTime()) board->Advance(*this, seconds);
        }
    }
}

void Registry::Dispatch() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !events_.empty(); });
        // Events still queued at unload are not delivered.
        if (stopping_) return;
        Event event = std::move(events_.front());
        events_.pop_front();
        // Copied under the lock, because the handler may delete its own handle while it runs.
        const Handlers handlers = event.handle->handlers;
        running_ = event.handle;
        lock.unlock();
        Deliver(event, handlers);
        lock.lock();
        running_ = nullptr;
        idle_.notify_all();
    }
}

}  // namespace vexlo::phidget21
