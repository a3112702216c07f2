#pragma once

// Clang's thread-safety attributes, which let the compiler check that each
// guarded member is touched only under its lock (-Wthread-safety, on in every
// clang build). Other compilers see nothing.
#if defined(__clang__)
#define VEXLO_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define VEXLO_THREAD_ATTRIBUTE(x)
#endif

// A type that is a lock.
#define VEXLO_CAPABILITY(name) VEXLO_THREAD_ATTRIBUTE(capability(name))
// A type that holds a lock for as long as it lives.
#define VEXLO_SCOPED_CAPABILITY VEXLO_THREAD_ATTRIBUTE(scoped_lockable)
// A member read and written only under the lock.
#define VEXLO_GUARDED_BY(lock) VEXLO_THREAD_ATTRIBUTE(guarded_by(lock))
// A pointer whose target is read and written only under the lock.
#define VEXLO_PT_GUARDED_BY(lock) VEXLO_THREAD_ATTRIBUTE(pt_guarded_by(lock))
// A function that its caller calls with the locks held.
#define VEXLO_REQUIRES(...) VEXLO_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// A function that takes the locks itself, so its caller must not hold them.
#define VEXLO_EXCLUDES(...) VEXLO_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// A function that takes, or lets go of, the locks (its own lock when none is named).
#define VEXLO_ACQUIRE(...) VEXLO_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define VEXLO_RELEASE(...) VEXLO_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// A function that takes the lock when it answers the value given.
#define VEXLO_TRY_ACQUIRE(...) VEXLO_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// A function that answers the lock it names, so that taking what it answers takes that lock.
#define VEXLO_RETURN_CAPABILITY(lock) VEXLO_THREAD_ATTRIBUTE(lock_returned(lock))
// A function the analysis leaves alone, where the lock is held in a way it
// cannot follow (a callback run under its caller's lock); say which lock.
#define VEXLO_NO_THREAD_SAFETY_ANALYSIS VEXLO_THREAD_ATTRIBUTE(no_thread_safety_analysis)
