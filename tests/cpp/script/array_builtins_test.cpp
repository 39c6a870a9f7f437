// The array family's bounds that depend on configuration, and its values beside the
// plain arithmetic they stand for.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/units/conf.hpp"
#include "script/builtins/array.hpp"
#include "script/interpreter/interpreter.hpp"
#include "../core/temporary_directory.hpp"

namespace korvane::script {
namespace {

class LinspaceCeiling : public korvane::testing::TemporaryWorkingDirectory {
 protected:
  static void use_conf(const std::string& settings) {
    std::ofstream("korvane.conf") << "[Settings]\n" << settings << "\n";
    read_conf_registry();  // publishes the settings
  }
  static std::string run(std::string_view source) {
    KvnInterpreter interpreter(nullptr);
    Result<std::vector<KvnValue>> values = interpreter.eval_str(source);
    if (!values) return "error: " + values.error().display();
    return values->back().display();
  }
};

TEST_F(LinspaceCeiling, ACountAboveTheSettingFailsBeforeAnyItemIsMade) {
  use_conf("max_loop_iterations = 100");
  EXPECT_EQ(run("use * from array\nlinspace(0, 1, 100)"), "[0.0, 0.0101010101010101, 0.0202020202020202, ... (100 items)]");
  EXPECT_EQ(run("use * from array\nlinspace(0, 1, 101)"),
            "error: linspace received count=101, exceeding the max_loop_iterations ceiling of 100; raise "
            "`max_loop_iterations` in korvane.conf's [Settings] section if this is a legitimate workload");
  // A count of 2^64 and beyond saturates to the largest count, refused the same way.
  EXPECT_EQ(run("use * from array\nlinspace(0, 1, 1e30)"),
            "error: linspace received count=18446744073709551615, exceeding the max_loop_iterations ceiling of 100; "
            "raise `max_loop_iterations` in korvane.conf's [Settings] section if this is a legitimate workload");
}

TEST(LinspaceItems, AreTheStepTimesTheIndexPlusTheStart) {
  const std::vector<KvnValue> args = {KvnValue::number(0.1), KvnValue::number(0.7), KvnValue::number(7)};
  Result<KvnValue> items = eval_array_builtin("linspace", args).take();
  ASSERT_TRUE(items.has_value());
  const double step = (0.7 - 0.1) / 6;
  ASSERT_EQ(items->as_vector().size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(items->as_vector()[i].is(ValueKind::Number));
    EXPECT_EQ(items->as_vector()[i].as_number(), static_cast<double>(i) * step + 0.1);
  }
}

TEST(ArrayFamily, DeclinesTheMembersItDoesNotImplement) {
  for (const char* name : {"unit_vector", "sym_det", "sym_trace", "sym_charpoly", "sym_eigenvalues",
                           "sym_transpose", "Dot", "dot ", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(eval_array_builtin(name, {}).handled());
  }
}

}  // namespace
}  // namespace korvane::script
