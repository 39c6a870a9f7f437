// The Python class Interpreter: a long-lived script interpreter whose globals persist
// from one `evaluate` to the next, the calculus members deriv, integral and solve run on
// a copy of it, Python callables registered as script functions, and the reload of the
// native plug-ins its scripts loaded. Scripts run with the interpreter lock released.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "python/binding/entry.hpp"
#include "python/convert_script.hpp"
#include "python/script_interrupt.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::python {

using script::KvnInterpreter;
using script::KvnValue;

namespace {

// A Python callable registered as a script function. It may be called on any thread: it
// takes the interpreter lock for the call; its reference is released at once when the
// lock is held, else at the next entry into the module. The cycle collector reaches the
// callable through the interpreter that registered it.
class PythonFunction final : public script::NativeCallable {
 public:
  explicit PythonFunction(PyObject* callback) : callback_(Ref::borrow(callback).release()) {}
  PythonFunction(const PythonFunction&) = delete;
  PythonFunction& operator=(const PythonFunction&) = delete;
  ~PythonFunction() override { release_reference(callback_); }

  int traverse(visitproc visit, void* arg) const {
    Py_VISIT(callback_);
    return 0;
  }

  // Drops the callable, for the collector, with the lock held; a later call fails.
  void clear() const { Py_CLEAR(callback_); }

  Result<KvnValue> call(std::span<const KvnValue> args) const override {
    const LockAcquire lock;
    if (callback_ == nullptr) return std::unexpected(KorvaneError::generic("The registered function was cleared"));
    // A signal handler may raise while the arguments are made (a KeyboardInterrupt ends
    // the run as the callable's own would).
    Ref arguments = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
    if (!arguments) return std::unexpected(take_call_error());
    for (std::size_t i = 0; i < args.size(); ++i) {
      Ref argument = kvn_value_to_py(args[i]);
      if (!argument) return std::unexpected(take_call_error());
      PyTuple_SetItem(arguments.get(), static_cast<Py_ssize_t>(i), argument.release());
    }
    // The callable's code may hand the lock to other threads and take it back.
    Ref result = Ref::steal(staying_if_ended([&] { return PyObject_Call(callback_, arguments.get(), nullptr); }));
    KvnValue value;
    if (!result || !py_to_kvn_value(result.get(), value)) return std::unexpected(take_call_error());
    return value;
  }

 private:
  // The one state that changes after construction, and only with the lock held.
  mutable PyObject* callback_;
};

// The Python functions registered on `interpreter`.
template <class F>
int for_each_python_function(const KvnInterpreter& interpreter, F&& f) {
  for (const auto& [name, function] : interpreter.natives()) {
    if (const auto* python = dynamic_cast<const PythonFunction*>(function.get())) {
      if (const int failed = f(*python)) return failed;
    }
  }
  return 0;
}

int traverse_value(PyObject* self, visitproc visit, void* arg) {
  return for_each_python_function(instance_of<KvnInterpreter>(self)->value, [&](const PythonFunction& function) {
    return function.traverse(visit, arg);
  });
}

int clear_value(PyObject* self) {
  return for_each_python_function(instance_of<KvnInterpreter>(self)->value, [](const PythonFunction& function) {
    function.clear();
    return 0;
  });
}

Ref construct(PyTypeObject* type, const std::optional<PathArg>& base_dir) {
  if (!base_dir) return emplace_as<KvnInterpreter>(type, KvnInterpreter::make_default());
  KvnInterpreter interpreter(std::make_shared<const script::FsModuleResolver>(base_dir->text));
  interpreter.set_base_dir(base_dir->text);
  return wrap_as(type, std::move(interpreter));
}

Ref register_function(KvnInterpreter& self, const AnyObject& callback, const std::string& name) {
  self.register_native(name, std::make_shared<const PythonFunction>(callback.object));
  return none();
}

Ref evaluate(KvnInterpreter& self, const std::string& source) {
  ScriptInterrupt interrupt;
  Result<std::vector<KvnValue>> values = [&] {
    const LockRelease unlocked;
    return self.eval_str(source);
  }();
  if (interrupt.restore_exception()) return error_set();
  if (!values) return raise(PyExc_ValueError, values.error());
  return kvn_values_to_list(std::move(*values));
}

// A member of the calc family called with two texts on a copy of the interpreter, as a
// script would call it after `use <member> from calc`: the member is recorded in the
// domain imports that the copy shares with `self`, and the texts are handed over as
// String values, never spliced into script text.
Result<KvnValue> call_calc_member(const KvnInterpreter& self, const std::string& member, const std::string& text,
                                  const std::string& var) {
  KvnInterpreter copy = self.clone();
  copy.domain_imports().with([&](KvnInterpreter::DomainImports& imports) {
    imports.insert_or_assign(member, script::DomainMember{"calc", member});
  });
  const std::array<KvnValue, 2> args{KvnValue::string(text), KvnValue::string(var)};
  script::BuiltinOutcome outcome =
      script::eval_domain_builtin_with_kwargs("calc", member, args, {}, copy, copy.globals());
  if (!outcome.handled()) {
    return std::unexpected(KorvaneError::generic(fmt::format("Undefined function '{}'", member)));
  }
  return std::move(outcome).take();
}

// The text of a calc member's result: the right side of an Equation for `solve`, the
// display text otherwise.
Ref run_calc_member(const KvnInterpreter& self, const std::string& member, const std::string& text,
                    const std::string& var) {
  ScriptInterrupt interrupt;
  Result<KvnValue> result = [&] {
    const LockRelease unlocked;
    return call_calc_member(self, member, text, var);
  }();
  if (interrupt.restore_exception()) return error_set();
  if (!result) return raise(PyExc_ValueError, result.error());
  if (member == "solve" && result->is(script::ValueKind::Equation)) {
    return to_py(result->as_equation().right.to_kvn_string());
  }
  return to_py(result->display());
}

Ref deriv(const KvnInterpreter& self, const std::string& expression, const std::string& var) {
  return run_calc_member(self, "deriv", expression, var);
}

Ref integral(const KvnInterpreter& self, const std::string& expression, const std::string& var) {
  return run_calc_member(self, "integral", expression, var);
}

Ref solve(const KvnInterpreter& self, const std::string& equation, const std::string& var) {
  return run_calc_member(self, "solve", equation, var);
}

Ref get_fn_params(const KvnInterpreter& self, const std::string& name) {
  const KvnValue* bound = self.globals().find(name);
  if (bound == nullptr || !bound->is(script::ValueKind::Function)) return none();
  return to_py(bound->as_function().params);
}

// Loads again every plug-in library whose file changed since it was loaded, replacing
// the installed functions that the new build also has. The names come by library path,
// then by name, each once.
std::vector<std::string> reload_changed_plugins(const KvnInterpreter& self) {
  namespace fs = std::filesystem;
  std::vector<std::string> installed;
  self.plugins().with([&](script::PluginState& state) {
    self.plugin_functions().with([&](KvnInterpreter::NativeTable& functions) {
      for (auto& [path, loaded] : state.libraries) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) continue;
        const fs::file_time_type written = fs::last_write_time(path, error);
        if (error) continue;
        const script::FileTime modified = script::file_time_of(written);
        if (modified == loaded.modified) continue;
        Result<script::PluginLibrary> library = script::load_plugin_file(path, modified);
        if (!library) {
          const std::string warning =
              fmt::format("warning: failed to reload native extension {}: {}\n", path, library.error().display());
          std::fputs(warning.c_str(), stderr);
          continue;
        }
        script::LoadedPlugin replacement{{}, std::move(library->library), modified, library->copy_number};
        std::vector<std::string> names;
        for (auto& [name, function] : library->functions) {
          if (auto it = functions.find(name); it != functions.end()) {
            it->second = function;
            names.push_back(name);
          }
          replacement.functions.insert_or_assign(name, std::move(function));
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        installed.insert(installed.end(), names.begin(), names.end());
        loaded = std::move(replacement);
      }
    });
  });
  return installed;
}

Ref reload_native_ext(KvnInterpreter& self) {
  if (!self.base_dir()) return to_py(std::vector<std::string>{});
  return to_py(reload_changed_plugins(self));
}

using Construct = Constructor<"Interpreter", construct, "base_dir">;

PyMethodDef methods[] = {
    method_row<"Interpreter.register_function", register_function,
               "Registers a Python callable as a KVN function named `name`. The callable\n"
               "receives KVN argument values converted to plain Python objects (Quantity,\n"
               "float, bool, str, None, or a list) and must return a value convertible back.",
               "callback", "name">(),
    method_row<"Interpreter.evaluate", evaluate, "", "source">(),
    method_row<"Interpreter.deriv", deriv, "", "expression", "var">(),
    method_row<"Interpreter.integral", integral, "", "expression", "var">(),
    method_row<"Interpreter.solve", solve, "", "equation", "var">(),
    method_row<"Interpreter.get_fn_params", get_fn_params, "", "name">(),
    method_row<"Interpreter.reload_native_ext", reload_native_ext,
               "Re-scans `ext/` for native plugins whose file changed since load (or the\n"
               "last reload) and installs their updated functions, without restarting\n"
               "the process. No-op if this interpreter wasn't constructed with `base_dir`.\n"
               "Returns the names of functions (re)installed.">(),
    kEndOfMethods,
};

const PyType_Slot slots[] = {
    slot(Py_tp_new, &Construct::entry),
    kEndOfSlots,
};

}  // namespace

template <>
ClassDef& class_def<KvnInterpreter>() {
  static ClassDef def = make_class_def<KvnInterpreter>(
      {.name = "Interpreter",
       .module = nullptr,
       .doc = Construct::doc<"">(),
       .methods = methods,
       .slots = slots,
       .traverse_value = traverse_value,
       .clear_value = clear_value});
  return def;
}

ClassDef& interpreter_class() { return class_def<KvnInterpreter>(); }

}  // namespace korvane::python
