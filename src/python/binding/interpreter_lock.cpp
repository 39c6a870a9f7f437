// Lock bookkeeping and the deferred-release queue.
#include "python/binding/interpreter_lock.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "core/thread/fork_guard.hpp"
#include "python/binding/process_objects.hpp"
#include "python/binding/ref.hpp"

namespace korvane::python {
namespace {

thread_local int lock_count = 0;

// The Python thread state that this thread's innermost LockRelease saved: set while a
// Python thread runs module code with the lock released.
thread_local PyThreadState* released_state = nullptr;

std::mutex& deferred_mutex();

// The mutex is held across fork: a child made while a thread without the interpreter
// lock queued a release would otherwise wait on it at its first entry.
struct DeferredReleases {
  DeferredReleases() { thread::hold_across_fork<deferred_mutex>(); }
  std::mutex mutex;
  std::vector<PyObject*> objects;
};

// Set while the queue holds releases. Every entry reads it, so it stands apart from the
// queue: a plain load, without the queue's first-use check.
std::atomic<bool> releases_pending{false};

DeferredReleases& deferred() {
  // Never destroyed: references may still be queued while the process exits.
  static auto* queue = new DeferredReleases();
  return *queue;
}

std::mutex& deferred_mutex() { return deferred().mutex; }

}  // namespace

bool holds_interpreter_lock() { return lock_count > 0; }

void stay_until_the_process_ends() noexcept {
  // Signals sent to the process go to the threads that still run.
  sigset_t every_signal;
  sigfillset(&every_signal);
  pthread_sigmask(SIG_BLOCK, &every_signal, nullptr);
  for (;;) pause();
}

void release_reference(PyObject* object) {
  if (object == nullptr) return;
  if (holds_interpreter_lock()) {
    Py_DECREF(object);
    return;
  }
  auto& queue = deferred();
  std::lock_guard lock(queue.mutex);
  queue.objects.push_back(object);
  releases_pending.store(true, std::memory_order_release);
}

void apply_deferred_releases() {
  if (!releases_pending.load(std::memory_order_acquire)) return;
  auto& queue = deferred();
  std::vector<PyObject*> objects;
  {
    std::lock_guard lock(queue.mutex);
    objects.swap(queue.objects);
    releases_pending.store(false, std::memory_order_release);
  }
  // Outside our mutex: a release can run arbitrary Python code.
  for (PyObject* object : objects) Py_DECREF(object);
}

int* EntryScope::enter() {
  int* count = &lock_count;
  ++*count;
  apply_deferred_releases();
  return count;
}

LockRelease::LockRelease()
    : saved_state_(PyEval_SaveThread()), saved_count_(lock_count), outer_released_state_(released_state) {
  lock_count = 0;
  released_state = saved_state_;
}

LockRelease::~LockRelease() {
  staying_if_ended([&] { PyEval_RestoreThread(saved_state_); });
  released_state = outer_released_state_;
  lock_count = saved_count_;
  apply_deferred_releases();
}

LockAcquire::LockAcquire() : acquired_(!holds_interpreter_lock()) {
  if (!acquired_) return;
  if (released_state != nullptr) {
    // A Python thread that released the lock takes it back with its own state, as
    // PyGILState_Ensure would, but without the runtime's record of per-thread states,
    // which is freed while the interpreter finalizes.
    restored_state_ = released_state;
    staying_if_ended([&] { PyEval_RestoreThread(restored_state_); });
  } else {
    // A thread without a Python state of its own (a worker of the pool) gets one from
    // that record: once the interpreter finalizes, no such thread may touch it, and none
    // would get the lock anyway.
    if (!Py_IsInitialized()) stay_until_the_process_ends();
    state_ = staying_if_ended([] { return PyGILState_Ensure(); });
  }
  ++lock_count;
  apply_deferred_releases();
}

LockAcquire::~LockAcquire() {
  if (!acquired_) return;
  --lock_count;
  if (restored_state_ != nullptr) {
    PyEval_SaveThread();
  } else {
    PyGILState_Release(state_);
  }
}

bool pass_lock_if_asked() {
  PyObject*& function = process_objects().lock_passing;
  if (function == nullptr) {
    // Entering a function written in Python runs the interpreter's check for such asks.
    Ref code = Ref::steal(Py_CompileString("def pass_lock():\n    pass\n", "<korvane lock>", Py_file_input));
    Ref globals = code ? Ref::steal(PyDict_New()) : Ref();
    Ref ran = globals ? Ref::steal(PyEval_EvalCode(code.get(), globals.get(), globals.get())) : Ref();
    if (!ran) return false;
    function = Ref::borrow(PyDict_GetItemString(globals.get(), "pass_lock")).release();
  }
  return static_cast<bool>(Ref::steal(staying_if_ended([&] { return PyObject_CallNoArgs(function); })));
}

}  // namespace korvane::python
