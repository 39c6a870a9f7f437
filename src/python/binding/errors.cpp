// Exception mapping and the panic exception.
#include "python/binding/errors.hpp"

#include <new>
#include <optional>
#include <utility>

#include "python/binding/convert.hpp"
#include "python/binding/process_objects.hpp"

namespace korvane::python {
namespace {

// The text of a str for a message (lone surrogates escaped), or nullopt when it cannot
// be had; never leaves an exception behind.
std::optional<std::string> text_of(PyObject* text) {
  // message_text leaves its exception pending when it fails, so clearing here keeps a stray error
  // from reaching the code that is building a message.
  std::optional<std::string> out = message_text(text);
  if (!out) PyErr_Clear();
  return out;
}

// str() of an exception value, or nullopt when str() itself fails.
std::optional<std::string> str_of(PyObject* value) {
  Ref text = Ref::steal(PyObject_Str(value));
  if (!text) {
    // A pending KeyboardInterrupt, SystemExit or other non-Exception error from str() is thrown on
    // as PassingException rather than cleared; only ordinary exceptions reach the clear below.
    let_base_exception_pass();
    PyErr_Clear();
    return std::nullopt;
  }
  return text_of(text.get());
}

}  // namespace

// Owns the fetched type, value and traceback; held through a shared_ptr so every copy of the C++
// exception shares one triple.
struct PassingException::Held {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // The drop may come on a thread without the lock (the last copy of the C++ exception).
  ~Held() {
    release_reference(type);
    release_reference(value);
    release_reference(traceback);
  }
};

PassingException::PassingException() : held_(std::make_shared<Held>()) {
  // Fetch moves the pending error into held_ and clears the indicator, so the unwinding C++ code
  // runs with no Python error set.
  PyErr_Fetch(&held_->type, &held_->value, &held_->traceback);
}

void PassingException::restore() const {
  // restore exchanges each field with null, so only the first call on any copy puts the error
  // back; later calls, or one with nothing fetched, do nothing.
  if (held_->type == nullptr) return;
  PyErr_Restore(std::exchange(held_->type, nullptr), std::exchange(held_->value, nullptr),
                std::exchange(held_->traceback, nullptr));
}

void let_base_exception_pass() {
  if (PyErr_Occurred() != nullptr && !PyErr_ExceptionMatches(PyExc_Exception)) throw PassingException();
}

PyObject* panic_exception_type() {
  PyObject*& type = process_objects().panic_type;
  // Made once and cached in the process objects; a failed creation leaves null, so the next call
  // tries again.
  if (type == nullptr) {
    type = PyErr_NewExceptionWithDoc(
        "korvane._core.PanicException",
        "An internal fault of korvane: a broken assumption inside the native code. The call "
        "that hit it was stopped; the module stays usable.",
        PyExc_BaseException, nullptr);
  }
  return type;
}

Ref raise(PyObject* type, std::string_view message) {
  Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  // If the message str cannot be built, its own error (such as MemoryError) stays pending instead;
  // either way the caller gets error_set().
  if (text) PyErr_SetObject(type, text.get());
  return error_set();
}

Ref raise(PyObject* type, const KorvaneError& error) { return raise(type, error.display()); }

void raise_panic(std::string_view message) {
  PyObject* type = panic_exception_type();
  if (type == nullptr) return;  // creating it failed; that error stays pending
  raise(type, message);
}

void raise_current_fault() noexcept {
  // Must run inside a catch handler: the rethrow lets the handlers sort the current exception,
  // most specific first, before the std::exception catch-all.
  try {
    throw;
  } catch (const InputTypeError& error) {
    raise(PyExc_TypeError, error.what());
  } catch (const PassingException& passing) {
    passing.restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& fault) {
    raise_panic(fault.what());
  } catch (...) {
    raise_panic("unknown internal fault");
  }
}

KorvaneError take_python_error() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // Normalizing makes value an exception instance, so str() gives its message: ValueError("bad")
  // becomes "ValueError: bad".
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref type_ref = Ref::steal(type), value_ref = Ref::steal(value), traceback_ref = Ref::steal(traceback);
  std::string name = "<unknown exception>";
  if (type != nullptr) {
    Ref qualified = Ref::steal(PyType_GetQualName(reinterpret_cast<PyTypeObject*>(type)));
    if (qualified) name = text_of(qualified.get()).value_or(name);
    else PyErr_Clear();
  }
  const auto message = value != nullptr ? str_of(value) : std::optional<std::string>("");
  return KorvaneError::generic(name + ": " + message.value_or("<exception str() failed>"));
}

std::string pending_error_message() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string message = value != nullptr ? str_of(value).value_or("") : "";
  // The same error is put back, so reading its message leaves it pending for the caller.
  PyErr_Restore(type, value, traceback);
  return message;
}

}  // namespace korvane::python
