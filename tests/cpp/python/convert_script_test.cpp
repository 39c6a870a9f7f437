// Script values that no script makes from Python (matrices, sigma counts, plots) reach
// Python as the conversion table says; vectors nested far deeper than any recursion
// could go convert too.
#include "python/convert_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedded_python.hpp"
#include "python/binding/class_def.hpp"
#include "python/binding/errors.hpp"
#include "python/quantity.hpp"
#include "python/quantity_vector.hpp"

namespace korvane::python {
namespace {

using script::KvnValue;

class ConvertScript : public EmbeddedPython {
 protected:
  // Each test runs inside an EntryScope. TearDown resets it before the base TearDown clears any
  // pending Python error.
  void SetUp() override { scope_ = std::make_unique<EntryScope>(); }
  void TearDown() override {
    scope_.reset();
    EmbeddedPython::TearDown();
  }
  static std::string text_of(PyObject* object) {
    Ref text = Ref::steal(PyObject_Str(object));
    // Returns "<no text>" when str() itself fails, instead of reading a null object.
    return text ? std::string(str_view(text.get())) : std::string("<no text>");
  }

 private:
  std::unique_ptr<EntryScope> scope_;
};

Quantity metres(double mean) { return Quantity::new_scalar(RationalUnit::base("m"), mean, 0.5); }

TEST_F(ConvertScript, KindsThatNoScriptMakesFromPython) {
  Result<QuantityMatrix> matrix = QuantityMatrix::new_matrix({{metres(1), metres(2)}});
  ASSERT_TRUE(matrix);

  // Matrices, sigma counts, plots and sigma bounds are built on the C++ side here, because no
  // script produces them from Python values.
  Ref converted = kvn_value_to_py(KvnValue::matrix(*matrix));
  ASSERT_TRUE(converted);
  EXPECT_EQ(instance_check<QuantityMatrix>(converted.get()), 1);
  EXPECT_EQ(instance_of<QuantityMatrix>(converted.get())->value.rows().size(), 1U);

  converted = kvn_value_to_py(KvnValue::sigma(2.5));
  ASSERT_TRUE(converted && PyFloat_Check(converted.get()));
  EXPECT_EQ(PyFloat_AsDouble(converted.get()), 2.5);

  converted = kvn_value_to_py(KvnValue::plot({"title", "x", "y", "text chart", "<svg/>"}));
  ASSERT_TRUE(converted && PyUnicode_Check(converted.get()));
  // The expectation shows that a plot reaches Python as its fourth field alone, "text chart", not
  // its title or its SVG.
  EXPECT_EQ(text_of(converted.get()), "text chart");

  converted = kvn_value_to_py(KvnValue::sigma_bound(metres(3), 2.0));
  ASSERT_TRUE(converted);
  ASSERT_EQ(instance_check<Quantity>(converted.get()), 1);
  EXPECT_EQ(instance_of<Quantity>(converted.get())->value.mean(), 3.0);
}

TEST_F(ConvertScript, DeeplyNestedVectorsConvertWithoutRecursion) {
  constexpr int kDepth = 200000;
  KvnValue value = KvnValue::string("core");
  // Each pass wraps the previous value as [value, flag], so the flag made last (i = kDepth-1) is
  // outermost. At walk depth d the flag is i = kDepth-1-d: depth 0 has i = 199999, which is odd,
  // giving False.
  for (int i = 0; i < kDepth; ++i) value = KvnValue::vector({value, KvnValue::boolean(i % 2 == 0)});
  Ref converted = kvn_value_to_py(value);
  ASSERT_TRUE(converted);
  PyObject* item = converted.get();
  int depth = 0;
  while (PyList_Check(item)) {
    ASSERT_EQ(PyList_Size(item), 2);
    // PyList_GetItem returns borrowed references, so comparing their identity against Py_True and
    // Py_False needs no cleanup.
    EXPECT_EQ(PyList_GetItem(item, 1), (kDepth - 1 - depth) % 2 == 0 ? Py_True : Py_False);
    item = PyList_GetItem(item, 0);
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(text_of(item), "core");
}

TEST_F(ConvertScript, PythonValuesRoundTrip) {
  // The format builds [1.5, 't', True, [7, None]]. The "O" entries add references of their own to
  // True and None.
  Ref list = Ref::steal(Py_BuildValue("[d, s, O, [i, O]]", 1.5, "t", Py_True, 7, Py_None));
  ASSERT_TRUE(list);
  KvnValue value;
  ASSERT_TRUE(py_to_kvn_value(list.get(), value));
  EXPECT_EQ(value.display(), KvnValue::vector({KvnValue::number(1.5), KvnValue::string("t"), KvnValue::boolean(true),
                                              KvnValue::vector({KvnValue::number(7), KvnValue::none()})})
                                 .display());
  Ref back = kvn_value_to_py(value);
  ASSERT_TRUE(back);
  // Python treats int 7 and float 7.0 as equal, so this holds whichever one number(7) converts
  // back to.
  EXPECT_EQ(PyObject_RichCompareBool(back.get(), list.get(), Py_EQ), 1);
}

}  // namespace
}  // namespace korvane::python
