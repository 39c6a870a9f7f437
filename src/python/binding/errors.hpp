// How failures become Python exceptions: the panic exception for internal faults,
// the call-site mapping of KorvaneError, and the guard around every entry point.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "python/binding/interpreter_lock.hpp"
#include "python/binding/ref.hpp"

namespace korvane::python {

// The exception class of internal faults. Derives from BaseException, so `except
// Exception` does not catch it; it is not a module attribute. Created on first use.
PyObject* panic_exception_type();

// A TypeError caused by the caller's input but found where no error result can carry
// it (a value object read as one number): thrown there, raised as TypeError with its
// message by the entry guard. Never an internal fault.
class InputTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An exception that is not an Exception (KeyboardInterrupt, SystemExit, GeneratorExit)
// raised by the caller's own Python code (a value object's method, its __float__ or
// __index__, its iteration) is no failure of the call and is never converted: it is taken
// and carried in this C++ exception out to the entry guard, which sets it again, the same
// object, for the caller. Copies share the exception.
class PassingException : public std::exception {
 public:
  // Takes the pending exception. With the lock held.
  PassingException();
  const char* what() const noexcept override { return "a Python exception passing through"; }
  // Sets the exception again (the first call only). With the lock held.
  void restore() const;

 private:
  struct Held;
  std::shared_ptr<Held> held_;
};

// Called where the pending exception, raised by the caller's Python code, is about to be
// converted, cleared or turned into an error: throws PassingException when it is not an
// Exception, and otherwise returns with it still pending. With the lock held.
void let_base_exception_pass();

// Sets `type` with `message` and returns an empty Ref.
Ref raise(PyObject* type, std::string_view message);

// The one mapping rule: the call site chooses the exception type, the message is the
// error's display text.
Ref raise(PyObject* type, const KorvaneError& error);

// Sets the panic exception for an internal fault.
void raise_panic(std::string_view message);

// Raises the Python exception for the C++ exception being handled: TypeError for an
// InputTypeError, the carried exception for a PassingException, MemoryError for an
// exhausted allocation, the panic exception with the fault's message for anything else.
void raise_current_fault() noexcept;

// Turns the pending Python exception into a Generic KorvaneError whose message is the
// exception type's qualified name, ": " and str() of the exception. Clears it.
KorvaneError take_python_error();

// The text of the pending exception's str(), keeping the exception pending.
std::string pending_error_message();

// Runs `body` as an entry point: marks the interpreter lock as held, applies deferred
// releases, and turns any C++ exception into the panic exception; a thread that the
// finalizing interpreter ends in the body stays here (see staying_if_ended). `failed`
// is what the slot returns on failure (nullptr, -1, ...).
template <class Body>
auto guarded(Body&& body, decltype(body()) failed) noexcept -> decltype(body()) {
  EntryScope scope;
  try {
    return body();
  } catch (abi::__forced_unwind&) {
    stay_until_the_process_ends();
  } catch (...) {
    raise_current_fault();
  }
  return failed;
}

// The common case: a body producing a Ref, returned as a new reference or null.
template <class Body>
PyObject* guarded_ref(Body&& body) noexcept {
  EntryScope scope;
  try {
    return body().release();
  } catch (abi::__forced_unwind&) {
    stay_until_the_process_ends();
  } catch (...) {
    raise_current_fault();
  }
  return nullptr;
}

}  // namespace korvane::python
