// Interpreter.reload_native_ext under the sanitizers: a plug-in whose file changed is
// loaded again and replaces the installed functions the new build has; a function
// installed from the old build under another name stays callable, its library still
// open, although the plug-in cache dropped that library.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "embedded_python.hpp"
#include "python/binding/class_def.hpp"
#include "python/binding/convert.hpp"

namespace korvane::python {

ClassDef& interpreter_class();  // python/interpreter.cpp

namespace {

namespace fs = std::filesystem;

class PluginReload : public EmbeddedPython {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("korvane_reload_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "ext");
    library_ = folder_ / "ext" / "fx.dylib";
    fs::copy_file(fs::path(KORVANE_PLUGIN_FIXTURE_DIR) / "fixture_v2.dylib", library_);
  }
  void TearDown() override {
    fs::remove_all(folder_);
    EmbeddedPython::TearDown();
  }
  // The Python text of `object`'s repr, or of the pending exception.
  static std::string shown(PyObject* object) {
    if (object == nullptr) {
      PyObject* type = nullptr;
      PyObject* value = nullptr;
      PyObject* traceback = nullptr;
      PyErr_Fetch(&type, &value, &traceback);
      Ref text = Ref::steal(PyObject_Str(value));
      Py_XDECREF(type), Py_XDECREF(value), Py_XDECREF(traceback);
      return "raised: " + std::string(text ? str_view(text.get()) : "?");
    }
    Ref text = Ref::steal(PyObject_Repr(object));
    return std::string(str_view(text.get()));
  }
  static std::string call(PyObject* interpreter, const char* method, const char* source = nullptr) {
    Ref result = Ref::steal(source != nullptr ? PyObject_CallMethod(interpreter, method, "s", source)
                                              : PyObject_CallMethod(interpreter, method, nullptr));
    return shown(result.get());
  }

  fs::path folder_;
  fs::path library_;
};

TEST_F(PluginReload, OldFunctionsStayCallableAfterTheirLibraryIsReplaced) {
  PyTypeObject* type = type_object(interpreter_class());
  ASSERT_NE(type, nullptr);
  Ref interpreter = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(type), "s", folder_.c_str()));
  ASSERT_TRUE(interpreter);
  ASSERT_EQ(call(interpreter.get(), "evaluate", "use add1, add1 as old_add1, echo from fx"), "[None]");
  EXPECT_EQ(call(interpreter.get(), "reload_native_ext"), "[]");

  fs::last_write_time(library_, fs::last_write_time(library_) + std::chrono::seconds(5));
  EXPECT_EQ(call(interpreter.get(), "reload_native_ext"), "['add1', 'echo']");
  EXPECT_EQ(call(interpreter.get(), "evaluate", "add1(1)\nold_add1(2)\necho(\"e\")"), "[2.0, 3.0, 'e']");
  EXPECT_EQ(call(interpreter.get(), "reload_native_ext"), "[]");

  // Without a base folder nothing is looked at.
  Ref plain = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(type)));
  ASSERT_TRUE(plain);
  EXPECT_EQ(call(plain.get(), "reload_native_ext"), "[]");
}

}  // namespace
}  // namespace korvane::python
