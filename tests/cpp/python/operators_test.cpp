// The shared binding pieces with probe classes: binary operators with reflected and
// promoted operands, text signatures made from the parameter names, a class whose type
// cannot be made, and the text of Python errors.
#include <gtest/gtest.h>

#include <string>

#include "embedded_python.hpp"
#include "python/binding/entry.hpp"
#include "python/binding/operators.hpp"

namespace korvane::python {

// A number-like probe that takes floats and ints as operands.
struct Level {
  // Read back through the `value` getter. Operators build new Levels and never modify one in
  // place.
  double value = 0.0;
};
// A probe that takes only its own instances.
struct Tag {
  int value = 0;
};
// A probe whose type cannot be made (its slot table holds an unknown slot).
struct Broken {};

namespace {

// The promotion function handed to binary_operator lets int, float and bool operands become
// Levels. Per the table, an int too large for a double fails with OverflowError.
Level level_from_number(double value) { return Level{value}; }

// Left * 10 + right: shows the order in which the operator saw its operands.
Ref weighted(const Level& a, const Level& b) { return wrap(Level{a.value * 10 + b.value}); }
Ref tag_sum(const Tag& a, const Tag& b) { return wrap(Tag{a.value + b.value}); }

// Takes a double, so `Level(2)` with an int argument is converted before it arrives.
Ref make_level(PyTypeObject* type, const double& value) { return wrap_as<Level>(type, Level{value}); }
Ref make_tag(PyTypeObject* type, const std::int64_t& value) {
  return wrap_as<Tag>(type, Tag{static_cast<int>(value)});
}
Ref level_value(const Level& self) { return to_py(self.value); }
Ref tag_value(const Tag& self) { return to_py(static_cast<std::int64_t>(self.value)); }

// `unit` and `mode` exist only to shape the signature and keyword handling. An omitted `offset`
// counts as 0.0, so `Level(2).scaled(3, mode='x', unit='m')` gives 2*3+0 = 6.0.
Ref scaled(const Level& self, double factor, const Omittable<double>& offset, const std::optional<std::string>& unit,
           const Omittable<std::string>& mode) {
  (void)unit;
  (void)mode;
  return to_py(self.value * factor + offset.value.value_or(0.0));
}

// Converting any argument to Borrowed<Broken> needs Broken's type object. Because that type cannot
// be made, the call reports the creation error instead.
Ref take_broken(const Borrowed<Broken>&) { return none(); }

using LevelConstructor = Constructor<"Level", make_level, "value">;

PyMethodDef level_methods[] = {
    method_row<"Level.scaled", scaled, "Scale the level.", "factor", "offset=0.0", "unit", "mode=\"exact\"">(),
    static_method_row<"Level.take_broken", take_broken, "", "probe">(),
    kEndOfMethods,
};
PyGetSetDef level_getset[] = {getter_row<"value", level_value>(), kEndOfGetSet};
const PyType_Slot level_slots[] = {
    slot(Py_tp_new, &LevelConstructor::entry),
    slot(Py_nb_multiply, &binary_operator<Level, weighted, level_from_number>),
    kEndOfSlots,
};

PyGetSetDef tag_getset[] = {getter_row<"value", tag_value>(), kEndOfGetSet};
const PyType_Slot tag_slots[] = {
    slot(Py_tp_new, &constructor_entry<"Tag", make_tag, "value">),
    slot(Py_nb_add, &binary_operator<Tag, tag_sum>),
    kEndOfSlots,
};

// Slot id 9999 is one CPython does not know, so creating the type fails with "invalid slot
// offset".
const PyType_Slot broken_slots[] = {{9999, nullptr}, kEndOfSlots};

}  // namespace

template <>
ClassDef& class_def<Level>() {
  static ClassDef def = make_class_def<Level>({.name = "Level",
                                               .doc = LevelConstructor::doc<"A probe level.">(),
                                               .methods = level_methods,
                                               .getset = level_getset,
                                               .slots = level_slots});
  return def;
}

template <>
ClassDef& class_def<Tag>() {
  // No doc, no methods and no promotion are given. Only the value getter, the constructor and `+`
  // are defined.
  static ClassDef def = make_class_def<Tag>({.name = "Tag", .getset = tag_getset, .slots = tag_slots});
  return def;
}

template <>
ClassDef& class_def<Broken>() {
  static ClassDef def = make_class_def<Broken>({.name = "Broken", .slots = broken_slots});
  return def;
}

namespace {

class BindingPieces : public EmbeddedPython {
 protected:
  // Evaluates one expression with `Level` and `Tag` in scope; its str(), or the
  // exception's type name and message.
  static std::string eval(const char* expression) {
    Ref globals = Ref::steal(PyDict_New());
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(globals.get(), "Level", reinterpret_cast<PyObject*>(type_object<Level>()));
    PyDict_SetItemString(globals.get(), "Tag", reinterpret_cast<PyObject*>(type_object<Tag>()));
    // Py_eval_input accepts a single expression only, not statements.
    Ref code = Ref::steal(Py_CompileString(expression, "<probe>", Py_eval_input));
    Ref result = code ? Ref::steal(PyEval_EvalCode(code.get(), globals.get(), globals.get())) : code;
    if (!result) {
      // Turns any compile or runtime failure into "TypeName: message" and clears the pending
      // error.
      const KorvaneError error = take_python_error();
      return error.display();
    }
    Ref text = Ref::steal(PyObject_Str(result.get()));
    return std::string(str_view(text.get()));
  }
};

TEST_F(BindingPieces, BinaryOperatorsSeeOperandsInWrittenOrderWithNumbersPromoted) {
  struct Row {
    const char* expression;
    const char* result;
  };
  // Examples: Level(2) * 0.5 gives 20 + 0.5 = 20.5. True * Level(2) promotes True to 1 and gives
  // 1*10+2 = 12.
  const Row rows[] = {
      {"(Level(2) * Level(3)).value", "23.0"},
      {"(Level(2) * 3).value", "23.0"},
      {"(3 * Level(2)).value", "32.0"},
      {"(Level(2) * 0.5).value", "20.5"},
      {"(True * Level(2)).value", "12.0"},
      {"Level(2) * 10**400", "OverflowError: int too large to convert to float"},
      {"Level(2) * None",
       "TypeError: unsupported operand type(s) for *: 'korvane._core.Level' and 'NoneType'"},
      {"(Tag(2) + Tag(3)).value", "5"},
      {"Tag(2) + 3", "TypeError: unsupported operand type(s) for +: 'korvane._core.Tag' and 'int'"},
      {"3 + Tag(2)", "TypeError: unsupported operand type(s) for +: 'int' and 'korvane._core.Tag'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expression);
    EXPECT_EQ(eval(row.expression), row.result);
  }
}

TEST_F(BindingPieces, TextSignaturesComeFromTheParameterNames) {
  EXPECT_EQ(eval("Level.__text_signature__"), "(value)");
  EXPECT_EQ(eval("Level.__doc__"), "A probe level.");
  EXPECT_EQ(eval("Level.scaled.__text_signature__"), "($self, factor, offset=0.0, unit=None, mode=\"exact\")");
  EXPECT_EQ(eval("Level.scaled.__doc__"), "Scale the level.");
  EXPECT_EQ(eval("Level.take_broken.__text_signature__"), "(probe)");
  // The names the signature shows are the names the call takes.
  EXPECT_EQ(eval("Level(2).scaled(factor=3, offset=1)"), "7.0");
  EXPECT_EQ(eval("Level(2).scaled(3, mode='x', unit='m')"), "6.0");
  EXPECT_EQ(eval("Level(2).scaled(3, scale=1)"),
            "TypeError: Level.scaled() got an unexpected keyword argument 'scale'");
}

TEST_F(BindingPieces, AClassWhoseTypeCannotBeMadeKeepsItsCreationError) {
  Ref level = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(type_object<Level>()), "d", 1.0));
  ASSERT_TRUE(level);
  // Failing to create the type gives -1 with a RuntimeError, not a false answer of 0.
  EXPECT_EQ(instance_check<Broken>(level.get()), -1);
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_RuntimeError));
  PyErr_Clear();
  // Argument conversion reports the creation error, not "cannot be converted".
  EXPECT_EQ(eval("Level.take_broken(1)"), "RuntimeError: invalid slot offset");
}

TEST_F(BindingPieces, ErrorTextKeepsLoneSurrogatesAsEscapes) {
  Ref message = Ref::steal(PyUnicode_FromString("bad "));
  Ref surrogate = Ref::steal(PyUnicode_FromOrdinal(0xDC80));
  Ref text = Ref::steal(PyUnicode_Concat(message.get(), surrogate.get()));
  PyErr_SetObject(PyExc_ValueError, text.get());
  EXPECT_EQ(take_python_error().display(), "ValueError: bad \\udc80");
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  EXPECT_EQ(message_text(text.get()), "bad \\udc80");
  // A lone surrogate gives no UTF-8 view. The call returns nullopt and leaves UnicodeEncodeError
  // pending for the fixture to clear.
  EXPECT_EQ(utf8_view(text.get()), std::nullopt);
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_UnicodeEncodeError));
}

}  // namespace
}  // namespace korvane::python
