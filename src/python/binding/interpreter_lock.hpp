// The per-thread record of whether this thread holds the interpreter lock, the queue
// of Python references dropped on threads that did not hold it, and the scopes that
// every entry point and every lock release go through.
#pragma once

#include <cxxabi.h>

#include <utility>

#include "python/binding/python.hpp"

namespace korvane::python {

// True while the current thread is inside an entry point holding the interpreter lock.
bool holds_interpreter_lock();

// Drops a reference: at once when this thread holds the lock, otherwise queued until
// the next entry into the module.
void release_reference(PyObject* object);

// Applies the queued releases. Needs the lock.
void apply_deferred_releases();

// Marks the current thread as holding the lock for the life of the scope and applies
// the queued releases on entry. Entry points create one; it keeps the address of the
// thread's lock count, found once, since every call and every deallocation pays for it.
class EntryScope {
 public:
  EntryScope() : lock_count_(enter()) {}
  ~EntryScope() { --*lock_count_; }
  EntryScope(const EntryScope&) = delete;
  EntryScope& operator=(const EntryScope&) = delete;

 private:
  // Counts the entry and applies the queued releases; the thread's lock count.
  static int* enter();

  int* lock_count_;
};

// Once the interpreter finalizes (at the process's exit), CPython ends every other thread
// that takes the lock, a daemon thread or a worker of the pool, with pthread_exit. The
// unwinding that ends it cannot pass through the module: entry points and destructors
// let no exception out, and the pool's workers catch every one. Such a thread instead
// stays where it took the lock, blocked for good (signals too), and the process ends
// around it.
[[noreturn]] void stay_until_the_process_ends() noexcept;

// Runs `body`, which takes the lock or runs Python code (which may hand the lock to
// another thread and take it back), keeping a thread that CPython ends in it. Wrap the
// call itself and no more: the caller's objects then stay as they are, since none of
// their destructors may run without the lock.
template <class Body>
decltype(auto) staying_if_ended(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (abi::__forced_unwind&) {
    stay_until_the_process_ends();
  }
}

// Releases the interpreter lock for the life of the scope (saving the thread's lock
// count and setting it to zero), and retakes it on exit (or stays there for good, when
// the interpreter finalizes meanwhile).
class LockRelease {
 public:
  LockRelease();
  ~LockRelease();
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;

 private:
  PyThreadState* saved_state_;
  int saved_count_;
  PyThreadState* outer_released_state_;  // an enclosing LockRelease's, on this thread
};

// Lets a thread that waits for the interpreter lock take it, where one asked for it, and
// takes it back after: what Python code does between two instructions (another thread
// asks once it has waited for the switch interval, 5 ms by default). Long work that
// holds the lock calls it every so often. Releasing the lock and taking it back at once
// would not do: the waiting thread, only woken, rarely takes it first, and its wait
// starts over. False with the exception set when an exception sent to this thread
// (PyThreadState_SetAsyncExc) is raised, or, on the main thread, a signal handler
// raised. With the lock held.
bool pass_lock_if_asked();

// Holds the interpreter lock for the life of the scope on any thread: a thread that
// holds it already goes on as it is; any other acquires it (a Python thread inside a
// LockRelease with the state it saved, any other thread through PyGILState_Ensure), is
// marked as holding it, applies the queued releases, and gives the lock back on exit (a
// thread that CPython ends on acquiring it stays there for good). Code that may run on
// a thread without the lock (a worker of the pool, a script running with the lock
// released) opens one before it touches a Python object.
class LockAcquire {
 public:
  LockAcquire();
  ~LockAcquire();
  LockAcquire(const LockAcquire&) = delete;
  LockAcquire& operator=(const LockAcquire&) = delete;

 private:
  bool acquired_;
  PyThreadState* restored_state_ = nullptr;  // a LockRelease's state, when it took the lock with one
  PyGILState_STATE state_{};
};

}  // namespace korvane::python
