// The interrupt check that every run of script code from Python installs. On the main
// thread of the main interpreter, about every 10 ms of evaluation it takes the
// interpreter lock and lets CPython run its signal handlers, so that Ctrl-C ends a long
// script with KeyboardInterrupt; a run on any other thread never takes the lock for it
// (CPython runs signal handlers on the main thread alone). Python code called from the
// run (a registered callback, a method of a tensor-backed value) that raises an
// exception which is not an Exception (KeyboardInterrupt, SystemExit) ends the run
// through the same check, and the caller receives that exception unchanged.
#pragma once

#include <atomic>
#include <thread>

#include "python/binding/ref.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::python {

// Created and dropped with the interpreter lock held, on the thread of the run, around
// it. The workers of the pool that evaluate parts of the run install it too.
class ScriptInterrupt final : public script::InterruptCheck {
 public:
  ScriptInterrupt();

  // On the run's thread, when it may run signal handlers: runs them. Once an exception
  // is kept, every check of the run fails; on any thread.
  Result<void> check() override;

  // Keeps the pending Python exception (taking it) to end the run with, and gives the
  // error that ends it; the first exception kept stays. With the lock held, on any thread.
  KorvaneError keep_pending_exception();

  // After the run, with the lock held: true, with the kept exception set again, when a
  // signal handler or a callback ended the run.
  bool restore_exception();

 private:
  std::thread::id owner_;
  bool runs_signal_handlers_;
  std::atomic<bool> stopped_{false};
  Ref type_;
  Ref value_;
  Ref traceback_;
  script::InterruptScope scope_;
};

// Reads which thread is Python's main one, as the module is imported; false with the
// exception set when it cannot be read. Needs the lock.
bool read_main_thread();

// Whether this thread is the main thread of the main interpreter, the one thread on
// which CPython runs signal handlers. Needs the lock.
bool runs_signal_handlers_here();

// The run this thread evaluates for, when it was started from Python; nullptr otherwise.
ScriptInterrupt* current_script_run();

// The error of a failed call into Python code (the pending exception, taken). An
// exception that is not an Exception (KeyboardInterrupt, SystemExit, GeneratorExit) is
// no failure of the script: it ends the run it was called from and reaches that run's
// caller unchanged; outside a run it passes at once (let_base_exception_pass). With the
// lock held.
KorvaneError take_call_error();

}  // namespace korvane::python
