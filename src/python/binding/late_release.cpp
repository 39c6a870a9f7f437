// The releasing thread: a loop in Python over a C function that releases one piece.
#include "python/binding/late_release.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "python/binding/convert.hpp"
#include "python/binding/entry.hpp"
#include "python/binding/interpreter_lock.hpp"
#include "python/binding/process_objects.hpp"

namespace korvane::python {

struct LateReleases {
  Ref waiting;  // the objects handed over; the last is released first
  Ref loop;     // the Python function the thread runs
  Ref piece;    // release_piece, as the Python function the loop calls
  Ref thread;   // the threading.Thread last started
  Ref restart;  // restart_in_child, as the Python function os.register_at_fork calls
  Ref at_exit;  // leave_at_exit, as the Python function atexit calls
  bool running = false;  // until a piece finds nothing left
  bool enable_collector = false;  // once nothing is left
  // A collection asked for by collect_elsewhere: the threading.Event set once it ran
  // (null when none waits for the thread), its oldest generation and whether the
  // collector is enabled first.
  Ref collection_done;
  int collection_generation = 0;
  bool collection_enables = false;
  Ref collect;  // gc.collect (the thread's loop has no builtins to import with)
  Ref get_count;  // gc.get_count
  Ref get_threshold;  // gc.get_threshold
};

namespace {

// References handed on or released by one piece.
constexpr Py_ssize_t kPieceSize = 4096;
// Items looked at, then released, at a time: few enough that they are still in the
// processor's cache when they are released.
constexpr Py_ssize_t kRunSize = 256;

// Seconds a caller waits for the collection it hands to the releasing thread; a longer
// one (a hook that waits for the caller, say) goes on beside the caller.
constexpr double kCollectionWait = 1.0;

// The thread's loop, written in Python so that the interpreter may pass the lock to
// another thread between two pieces.
constexpr const char* kLoopSource =
    "def release(piece):\n"
    "    while piece():\n"
    "        pass\n";

LateReleases& late_releases() {
  LateReleases*& listed = process_objects().late_releases;
  if (listed == nullptr) listed = new LateReleases();
  return *listed;
}

// Whether `object`, an item of a list being taken apart, is itself to be taken apart
// rather than released whole: a list that nobody else holds, with items.
bool taken_apart(PyObject* object) {
  return PyList_CheckExact(object) && Py_REFCNT(object) == 1 && PyList_Size(object) > 0;
}

// Whether this thread left signals to the others (leave_signals_to_other_threads).
thread_local bool signals_left = false;

// Signals sent to the process go to another thread than the releasing one: to the main
// thread above all, whose blocking calls (time.sleep, a read, a lock's wait) a signal
// cuts short so that its handler runs at once; one taken here would leave them waiting,
// the handler with them. Faults stay this thread's own.
void leave_signals_to_other_threads() {
  if (std::exchange(signals_left, true)) return;
  sigset_t signals;
  sigfillset(&signals);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&signals, fault);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// One piece of the work: True while objects are left. The last object waiting is worked
// on: a list that nobody else holds loses its last items, released by the list itself
// as a whole list would release them, up to the first that is such a list in turn,
// which moves to the queue to be taken apart first; anything else is released whole.
Ref release_piece() {
  leave_signals_to_other_threads();
  LateReleases& late = late_releases();
  if (Ref done = std::move(late.collection_done)) {
    if (late.collection_enables) PyGC_Enable();
    if (!Ref::steal(PyObject_CallFunction(late.collect.get(), "i", late.collection_generation))) {
      PyErr_WriteUnraisable(late.collect.get());
    }
    // Where even this fails, the caller stops waiting after its limit.
    if (!Ref::steal(PyObject_CallMethod(done.get(), "set", nullptr))) PyErr_WriteUnraisable(done.get());
  }
  PyObject* waiting = late.waiting.get();
  for (Py_ssize_t budget = kPieceSize; budget > 0;) {
    const Py_ssize_t size = PyList_Size(waiting);
    if (size == 0) {
      late.running = false;
      if (std::exchange(late.enable_collector, false)) PyGC_Enable();
      return to_py(false);
    }
    PyObject* last = PyList_GetItem(waiting, size - 1);
    if (!taken_apart(last)) {
      if (PyList_SetSlice(waiting, size - 1, size, nullptr) != 0) return error_set();
      --budget;
      continue;
    }
    const Py_ssize_t items = PyList_Size(last);
    Py_ssize_t kept = items;  // the items before kept are left for later pieces
    const Py_ssize_t run = std::min(budget, kRunSize);
    while (kept > 0 && items - kept < run && !taken_apart(PyList_GetItem(last, kept - 1))) --kept;
    if (kept == items) {
      // The last item is a list to take apart: it waits on its own (still held here).
      if (PyList_Append(waiting, PyList_GetItem(last, items - 1)) != 0) return error_set();
      --kept;
    }
    if (PyList_SetSlice(last, kept, items, nullptr) != 0) return error_set();
    budget -= items - kept;
  }
  return to_py(true);
}

PyMethodDef release_piece_def =
    function_row<"release_piece", release_piece, "Releases a piece of what release_later was handed.">();

// Whether the thread last started is still at work: 1 or 0, or -1 with the exception
// set when asking raised (a signal handler may run in the Python code it calls).
int thread_running(const LateReleases& late) {
  if (!late.running || !late.thread) return 0;
  Ref alive = Ref::steal(PyObject_CallMethod(late.thread.get(), "is_alive", nullptr));
  return alive ? PyObject_IsTrue(alive.get()) : -1;
}

// Starts a thread on the loop; false with an exception set when none can be started.
bool start_thread(LateReleases& late) {
  if (!late.loop) {
    Ref code = Ref::steal(Py_CompileString(kLoopSource, "<korvane release>", Py_file_input));
    Ref globals = code ? Ref::steal(PyDict_New()) : Ref();
    Ref ran = globals ? Ref::steal(PyEval_EvalCode(code.get(), globals.get(), globals.get())) : Ref();
    if (!ran) return false;
    late.loop = Ref::borrow(PyDict_GetItemString(globals.get(), "release"));
  }
  if (!late.piece) late.piece = Ref::steal(PyCFunction_NewEx(&release_piece_def, nullptr, nullptr));
  Ref threading = late.loop && late.piece ? Ref::steal(PyImport_ImportModule("threading")) : Ref();
  Ref thread_type = threading ? Ref::steal(PyObject_GetAttrString(threading.get(), "Thread")) : Ref();
  Ref no_args = thread_type ? Ref::steal(PyTuple_New(0)) : Ref();
  Ref keywords = no_args ? Ref::steal(Py_BuildValue("{sOs(O)sssO}", "target", late.loop.get(), "args",
                                                    late.piece.get(), "name", "korvane-release", "daemon",
                                                    Py_True))
                         : Ref();
  Ref thread = keywords ? Ref::steal(PyObject_Call(thread_type.get(), no_args.get(), keywords.get())) : Ref();
  Ref started = thread ? Ref::steal(PyObject_CallMethod(thread.get(), "start", nullptr)) : Ref();
  if (!started) return false;
  late.thread = std::move(thread);
  late.running = true;
  return true;
}

// The pending exception, taken for the life of the scope and set pending again at its
// end: objects are released in between without it.
class ExceptionSetAside {
 public:
  ExceptionSetAside() { PyErr_Fetch(&type_, &value_, &traceback_); }
  ~ExceptionSetAside() { PyErr_Restore(type_, value_, traceback_); }
  ExceptionSetAside(const ExceptionSetAside&) = delete;
  ExceptionSetAside& operator=(const ExceptionSetAside&) = delete;

 private:
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

// Releases here and now what waits, and enables the collector when that was left to the
// thread; a pending exception stays pending.
void release_waiting_here(LateReleases& late) {
  const ExceptionSetAside aside;
  if (late.waiting && PyList_SetSlice(late.waiting.get(), 0, PY_SSIZE_T_MAX, nullptr) != 0) {
    PyErr_WriteUnraisable(late.waiting.get());  // out of memory: what waits stays for later
  }
  if (std::exchange(late.enable_collector, false)) PyGC_Enable();
}

// Whether the thread is at work, started when none is; false with the exception set when
// the Python code this calls raised, a signal handler's exception among others.
bool thread_at_work(LateReleases& late) {
  const int running = thread_running(late);
  return running == 1 || (running == 0 && start_thread(late));
}

// Makes sure that what waits is released: by the thread, or here and now when the
// hand-over to it raised; false then, with that exception set.
bool release_waiting(LateReleases& late) {
  if (thread_at_work(late)) return true;
  release_waiting_here(late);
  return false;
}

// Sets the exception taken before (`type`, `value`, `traceback`, from PyErr_Fetch, taken
// over) as the context of the exception now pending, as Python does for an exception
// raised while another is handled; or sets it pending again when none is.
void keep_as_context(PyObject* type, PyObject* value, PyObject* traceback) {
  if (type == nullptr) return;
  if (!PyErr_Occurred()) {
    PyErr_Restore(type, value, traceback);
    return;
  }
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  PyObject* now_type = nullptr;
  PyObject* now_value = nullptr;
  PyObject* now_traceback = nullptr;
  PyErr_Fetch(&now_type, &now_value, &now_traceback);
  PyErr_NormalizeException(&now_type, &now_value, &now_traceback);
  if (now_value != nullptr && value != nullptr && now_value != value) {
    PyException_SetContext(now_value, value);  // takes the reference
    value = nullptr;
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  PyErr_Restore(now_type, now_value, now_traceback);
}

// After a fork, in the child: the thread stayed in the parent, so a new one takes over
// what waits.
Ref restart_in_child() {
  LateReleases& late = late_releases();
  late.running = false;
  late.collection_done = Ref();  // asked for in the parent, by a thread the child does not have
  if ((PyList_Size(late.waiting.get()) > 0 || late.enable_collector) && !release_waiting(late)) return error_set();
  return none();
}

PyMethodDef restart_in_child_def =
    function_row<"restart_in_child", restart_in_child, "Restarts the releasing thread in a child made by fork.">();

// At exit, with the lock held: what still waits is left for the process's end to
// reclaim, as everything the module keeps is, rather than freed first. The collector is
// told to pass over it: the interpreter's teardown runs full collections, and each would
// walk every waiting object, seconds for millions of them. Only objects that nothing but
// the waiting lists holds are passed over, and nothing can reach those to form a cycle.
Ref leave_at_exit() {
  LateReleases& late = late_releases();
  if (!late.waiting) return none();
  // The lists to look through, the waiting list first; each is looked through once, so
  // the stack holds no more lists than there are.
  std::vector<PyObject*> lists{late.waiting.get()};
  while (!lists.empty()) {
    PyObject* list = lists.back();
    lists.pop_back();
    const Py_ssize_t size = PyList_Size(list);
    for (Py_ssize_t i = 0; i < size; ++i) {
      PyObject* item = PyList_GetItem(list, i);
      if (Py_REFCNT(item) != 1) continue;
      if (PyObject_GC_IsTracked(item) == 1) PyObject_GC_UnTrack(item);
      if (PyList_CheckExact(item)) lists.push_back(item);
    }
  }
  return none();
}

PyMethodDef leave_at_exit_def =
    function_row<"leave_at_exit", leave_at_exit, "Leaves what waits to be released to the process's end.">();

// Registers leave_at_exit with atexit; false with an exception set when it cannot.
bool leave_at_exit_registered(LateReleases& late) {
  if (late.at_exit) return true;
  Ref leave = Ref::steal(PyCFunction_NewEx(&leave_at_exit_def, nullptr, nullptr));
  Ref atexit = leave ? Ref::steal(PyImport_ImportModule("atexit")) : Ref();
  Ref registered = atexit ? Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", leave.get())) : Ref();
  if (!registered) return false;
  late.at_exit = std::move(leave);
  return true;
}

// Registers restart_in_child with os.register_at_fork; false with an exception set when
// it cannot.
bool restart_in_children(LateReleases& late) {
  if (late.restart) return true;
  Ref restart = Ref::steal(PyCFunction_NewEx(&restart_in_child_def, nullptr, nullptr));
  Ref os = restart ? Ref::steal(PyImport_ImportModule("os")) : Ref();
  Ref register_at_fork = os ? Ref::steal(PyObject_GetAttrString(os.get(), "register_at_fork")) : Ref();
  Ref no_args = register_at_fork ? Ref::steal(PyTuple_New(0)) : Ref();
  Ref keywords = no_args ? Ref::steal(Py_BuildValue("{sO}", "after_in_child", restart.get())) : Ref();
  Ref registered = keywords ? Ref::steal(PyObject_Call(register_at_fork.get(), no_args.get(), keywords.get())) : Ref();
  if (!registered) return false;
  late.restart = std::move(restart);
  return true;
}

}  // namespace

void release_later(Ref object, bool enable_collector_after) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  LateReleases& late = late_releases();
  late.enable_collector = late.enable_collector || enable_collector_after;
  if (!late.waiting) late.waiting = Ref::steal(PyList_New(0));
  if (!late.waiting || (object && PyList_Append(late.waiting.get(), object.get()) != 0) ||
      !restart_in_children(late) || !leave_at_exit_registered(late)) {
    {
      const ExceptionSetAside aside;
      object = Ref();
    }
    release_waiting_here(late);
  } else {
    object = Ref();
    release_waiting(late);
  }
  keep_as_context(type, value, traceback);
}

namespace {

// Reads gc.collect, gc.get_count and gc.get_threshold once; false with the exception set
// when they cannot be read.
bool collector_functions_read(LateReleases& late) {
  if (late.get_threshold) return true;
  Ref gc = Ref::steal(PyImport_ImportModule("gc"));
  if (!gc) return false;
  Ref collect = Ref::steal(PyObject_GetAttrString(gc.get(), "collect"));
  Ref get_count = collect ? Ref::steal(PyObject_GetAttrString(gc.get(), "get_count")) : Ref();
  Ref get_threshold = get_count ? Ref::steal(PyObject_GetAttrString(gc.get(), "get_threshold")) : Ref();
  if (!get_threshold) return false;
  late.collect = std::move(collect);
  late.get_count = std::move(get_count);
  late.get_threshold = std::move(get_threshold);
  return true;
}

// The first item of the tuple that `function` returns, as a number; -1 with the
// exception set when it cannot be read.
Py_ssize_t first_item(PyObject* function) {
  Ref items = Ref::steal(PyObject_CallNoArgs(function));
  PyObject* first = items && PyTuple_Check(items.get()) && PyTuple_Size(items.get()) > 0
                        ? PyTuple_GetItem(items.get(), 0)
                        : nullptr;
  if (first == nullptr) {
    if (!PyErr_Occurred()) raise(PyExc_TypeError, "the collector's counts are no tuple");
    return -1;
  }
  return PyLong_AsSsize_t(first);
}

}  // namespace

bool young_collection_owed(bool& owed, Py_ssize_t& made) {
  LateReleases& late = late_releases();
  if (!collector_functions_read(late)) return false;
  const Py_ssize_t count = first_item(late.get_count.get());
  const Py_ssize_t threshold = count >= 0 ? first_item(late.get_threshold.get()) : -1;
  if (threshold < 0) return false;
  owed = threshold > 0 && count > threshold;
  made = count;
  return true;
}

bool collect_here(int generation) {
  LateReleases& late = late_releases();
  // The hooks' Python code may hand the lock to other threads and take it back.
  return collector_functions_read(late) && static_cast<bool>(Ref::steal(staying_if_ended(
                                               [&] { return PyObject_CallFunction(late.collect.get(), "i", generation); })));
}

bool collect_elsewhere(int generation, bool enable_collector) {
  LateReleases& late = late_releases();
  // Everything the hand-over needs is made while the collector still pauses: a new
  // object could set the collection off here.
  Ref threading = collector_functions_read(late) ? Ref::steal(PyImport_ImportModule("threading")) : Ref();
  Ref done = threading ? Ref::steal(PyObject_CallMethod(threading.get(), "Event", nullptr)) : Ref();
  if (done && !late.waiting) late.waiting = Ref::steal(PyList_New(0));
  bool waited = done && late.waiting && restart_in_children(late) && leave_at_exit_registered(late);
  if (waited) {
    late.collection_done = done;
    late.collection_generation = generation;
    late.collection_enables = enable_collector;
    waited = thread_at_work(late) &&
             static_cast<bool>(Ref::steal(PyObject_CallMethod(done.get(), "wait", "d", kCollectionWait)));
  }
  // Not taken by the thread in time, or not handed over: withdrawn, the collector
  // enabled here all the same.
  if (late.collection_done.get() == done.get()) {
    late.collection_done = Ref();
    if (enable_collector) PyGC_Enable();
  }
  return waited;
}

}  // namespace korvane::python
