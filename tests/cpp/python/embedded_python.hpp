// A test fixture with an embedded interpreter: started once for the test program, and
// every test leaves no Python exception behind.
#pragma once

#include <gtest/gtest.h>

#include "python/binding/python.hpp"

namespace korvane::python {

class EmbeddedPython : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Py_IsInitialized()) Py_Initialize();
  }
  void TearDown() override { PyErr_Clear(); }
};

}  // namespace korvane::python
