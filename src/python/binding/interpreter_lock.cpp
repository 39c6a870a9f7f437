// Lock bookkeeping and the deferred-release queue.
#include "python/binding/interpreter_lock.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace korvane::python {
namespace {

thread_local int lock_count = 0;

struct DeferredReleases {
  std::mutex mutex;
  std::vector<PyObject*> objects;
  std::atomic<bool> pending{false};
};

DeferredReleases& deferred() {
  // Never destroyed: references may still be queued while the process exits.
  static auto* queue = new DeferredReleases();
  return *queue;
}

}  // namespace

bool holds_interpreter_lock() { return lock_count > 0; }

void release_reference(PyObject* object) {
  if (object == nullptr) return;
  if (holds_interpreter_lock()) {
    Py_DECREF(object);
    return;
  }
  auto& queue = deferred();
  std::lock_guard lock(queue.mutex);
  queue.objects.push_back(object);
  queue.pending.store(true, std::memory_order_release);
}

void apply_deferred_releases() {
  auto& queue = deferred();
  if (!queue.pending.load(std::memory_order_acquire)) return;
  std::vector<PyObject*> objects;
  {
    std::lock_guard lock(queue.mutex);
    objects.swap(queue.objects);
    queue.pending.store(false, std::memory_order_release);
  }
  // Outside our mutex: a release can run arbitrary Python code.
  for (PyObject* object : objects) Py_DECREF(object);
}

EntryScope::EntryScope() {
  ++lock_count;
  apply_deferred_releases();
}

EntryScope::~EntryScope() { --lock_count; }

LockRelease::LockRelease() : saved_state_(PyEval_SaveThread()), saved_count_(lock_count) { lock_count = 0; }

LockRelease::~LockRelease() {
  PyEval_RestoreThread(saved_state_);
  lock_count = saved_count_;
  apply_deferred_releases();
}

LockAcquire::LockAcquire() : acquired_(!holds_interpreter_lock()) {
  if (!acquired_) return;
  state_ = PyGILState_Ensure();
  ++lock_count;
  apply_deferred_releases();
}

LockAcquire::~LockAcquire() {
  if (!acquired_) return;
  --lock_count;
  PyGILState_Release(state_);
}

}  // namespace korvane::python
