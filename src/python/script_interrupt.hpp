// The interrupt check that every run of script code from Python installs: about every
// 10 ms of evaluation it takes the interpreter lock and lets CPython run its signal
// handlers, so that Ctrl-C ends a long script with KeyboardInterrupt. Only the thread that
// started the run checks (CPython runs signal handlers on the main thread alone).
#pragma once

#include "python/binding/ref.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::python {

// Created and dropped with the interpreter lock held, around the run.
class ScriptInterrupt final : public script::InterruptCheck {
 public:
  ScriptInterrupt() : scope_(*this) {}

  // Runs the signal handlers; an exception they raise is kept and ends the run (and
  // every later check of it).
  Result<void> check() override;

  // After the run, with the lock held: true, with the kept exception set again, when a
  // signal handler ended the run.
  bool restore_exception();

 private:
  script::InterruptScope scope_;
  Ref type_;
  Ref value_;
  Ref traceback_;
};

}  // namespace korvane::python
