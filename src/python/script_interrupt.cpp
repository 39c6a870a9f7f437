// The interrupt check of script runs from Python.
#include "python/script_interrupt.hpp"

#include <pthread.h>

#include "python/binding/errors.hpp"
#include "python/binding/interpreter_lock.hpp"

namespace korvane::python {
namespace {

// Python's main thread, read as the module is imported. In a child made by fork the
// forking thread is the main one (CPython makes it so), and it is read here without
// running Python code: Python code called on the main thread may run a signal handler,
// whose exception nothing here could pass on.
unsigned long main_thread = 0;
const int main_thread_is_the_forking_one_in_child =
    pthread_atfork(nullptr, nullptr, [] { main_thread = PyThread_get_thread_ident(); });

}  // namespace

bool read_main_thread() {
  Ref threading = Ref::steal(PyImport_ImportModule("threading"));
  Ref main = threading ? Ref::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr)) : Ref();
  Ref number = main ? Ref::steal(PyObject_GetAttrString(main.get(), "ident")) : Ref();
  const unsigned long value = number ? PyLong_AsUnsignedLong(number.get()) : 0;
  if (PyErr_Occurred()) return false;
  main_thread = value;
  return true;
}

bool runs_signal_handlers_here() {
  if (PyInterpreterState_GetID(PyInterpreterState_Get()) != 0) return false;
  return PyThread_get_thread_ident() == main_thread;
}

ScriptInterrupt::ScriptInterrupt()
    : owner_(std::this_thread::get_id()), runs_signal_handlers_(runs_signal_handlers_here()), scope_(*this) {}

Result<void> ScriptInterrupt::check() {
  if (stopped_.load(std::memory_order_acquire)) return std::unexpected(script::interrupted_error());
  if (!runs_signal_handlers_ || std::this_thread::get_id() != owner_) return {};
  const LockAcquire lock;
  if (PyErr_CheckSignals() == 0) return {};
  return std::unexpected(keep_pending_exception());
}

KorvaneError ScriptInterrupt::keep_pending_exception() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  Ref fetched[] = {Ref::steal(type), Ref::steal(value), Ref::steal(traceback)};
  if (!type_ && fetched[0]) {
    type_ = std::move(fetched[0]);
    value_ = std::move(fetched[1]);
    traceback_ = std::move(fetched[2]);
    stopped_.store(true, std::memory_order_release);
  }
  return script::interrupted_error();
}

bool ScriptInterrupt::restore_exception() {
  if (!type_) return false;
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
  return true;
}

ScriptInterrupt* current_script_run() {
  return dynamic_cast<ScriptInterrupt*>(script::installed_interrupt_check());
}

KorvaneError take_call_error() {
  if (!PyErr_ExceptionMatches(PyExc_Exception)) {
    if (ScriptInterrupt* run = current_script_run()) return run->keep_pending_exception();
  }
  let_base_exception_pass();
  return take_python_error();
}

}  // namespace korvane::python
