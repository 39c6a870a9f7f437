// The Python class KvnModuleCore: one script module, run once at creation in an
// interpreter of its own, whose top-level functions Python lists, inspects and calls by
// name with Python values. A call takes the interpreter's ordinary call path (declared
// parameter units, contracts) on a copy of the module's globals, with the interpreter
// lock released.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/text/utf8.hpp"
#include "python/binding/entry.hpp"
#include "python/convert_script.hpp"
#include "python/script_interrupt.hpp"
#include "script/interpreter/module.hpp"

namespace korvane::python {

using script::KvnModule;
using script::KvnValue;

namespace {

// The `args` of invoke: the items of any sequence but a str, taken with the iteration
// protocol (the reported length only sizes the list).
struct ArgumentObjects {
  std::vector<Ref> items;
};

bool from_py(PyObject* object, ArgumentObjects& out) {
  if (PyUnicode_Check(object)) {
    raise(PyExc_TypeError, "a str is not accepted where a sequence is expected");
    return false;
  }
  if (!PySequence_Check(object) || PyDict_Check(object)) {
    raise_cannot_convert(object, "Sequence");
    return false;
  }
  const Py_ssize_t length = PySequence_Size(object);
  if (length < 0) {
    let_base_exception_pass();
    PyErr_Clear();
  }
  out.items.clear();
  out.items.reserve(length > 0 ? static_cast<std::size_t>(length) : 0);
  Ref iterator = Ref::steal(PyObject_GetIter(object));
  if (!iterator) return false;
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) out.items.push_back(std::move(item));
  return !PyErr_Occurred();
}

Ref module_or_raise(Result<KvnModule> module) {
  if (!module) return raise(PyExc_ValueError, module.error());
  return wrap(std::move(*module));
}

// Runs the module's statements with the interpreter lock held.
Ref build_module(std::string name, const std::string& source) {
  ScriptInterrupt interrupt;
  Result<KvnModule> module = KvnModule::from_source(std::move(name), source);
  if (interrupt.restore_exception()) return error_set();
  return module_or_raise(std::move(module));
}

Ref from_source(const std::string& name, const std::string& source) { return build_module(name, source); }

// The module name of a file: its last component up to the last "." (all of it when it
// has none, or when nothing comes before it); "module" when there is no usable component.
std::string module_name_of(const std::filesystem::path& path) {
  const std::string file = path.filename().string();
  if (file.empty() || file == "." || file == "..") return "module";
  const std::size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

Ref from_file(const PathArg& file_path) {
  const std::string& path = file_path.text;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return raise(PyExc_FileNotFoundError, fmt::format("No such file: '{}'", path));
  }
  std::ifstream file(path, std::ios::binary);
  std::string text;
  if (file) text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (!file && !file.eof()) {
    return raise(PyExc_ValueError, fmt::format("Failed to read {}: {}", path, std::strerror(errno)));
  }
  if (const std::optional<std::size_t> invalid = text::first_invalid_utf8(text)) {
    return raise(PyExc_ValueError, fmt::format("Failed to read {}: invalid UTF-8 at byte {}", path, *invalid));
  }
  return build_module(module_name_of(path), text);
}

Ref list_functions(const KvnModule& self) {
  std::vector<std::string> names;
  names.reserve(self.signatures().size());
  for (const auto& [name, signature] : self.signatures()) names.push_back(name);
  return to_py(names);
}

Ref get_params(const KvnModule& self, const std::string& fn_name) {
  auto it = self.signatures().find(fn_name);
  if (it == self.signatures().end()) return raise(PyExc_KeyError, fmt::format("Function '{}' not found", fn_name));
  std::vector<std::string> names;
  for (const auto& [name, unit] : it->second.params) names.push_back(name);
  return to_py(names);
}

Ref invoke(const KvnModule& self, const std::string& fn_name, const ArgumentObjects& args) {
  std::vector<KvnValue> values(args.items.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!py_to_kvn_value(args.items[i].get(), values[i])) return error_set();
  }
  ScriptInterrupt interrupt;
  Result<KvnValue> result = [&] {
    const LockRelease unlocked;
    return self.invoke(fn_name, values);
  }();
  if (interrupt.restore_exception()) return error_set();
  if (!result) return raise(PyExc_ValueError, result.error());
  return kvn_value_to_py(*result);
}

constexpr const char* kDoc =
    "A thin wrapper around a script module: it exposes the function signatures of a parsed\n"
    ".kvn source and lets a Python caller invoke them with host-supplied argument values,\n"
    "going through the same registry-aware unit coercion and @requires/@ensures enforcement\n"
    "as a call from one script function to another. All conversion logic is the module's\n"
    "value conversions; the class adds no dimensional or coercion logic of its own.";

PyMethodDef methods[] = {
    static_method_row<"KvnModuleCore.from_file", from_file, "", "path">(),
    static_method_row<"KvnModuleCore.from_source", from_source, "", "name", "source">(),
    method_row<"KvnModuleCore.list_functions", list_functions, "">(),
    method_row<"KvnModuleCore.get_params", get_params, "", "fn_name">(),
    method_row<"KvnModuleCore.invoke", invoke, "", "fn_name", "args">(),
    kEndOfMethods,
};

}  // namespace

template <>
ClassDef& class_def<KvnModule>() {
  static ClassDef def = make_class_def<KvnModule>({.name = "KvnModuleCore", .doc = kDoc, .methods = methods});
  return def;
}

ClassDef& kvn_module_class() { return class_def<KvnModule>(); }

}  // namespace korvane::python
