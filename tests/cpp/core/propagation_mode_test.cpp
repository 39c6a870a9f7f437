// PropagationMode: mode names from configuration text, and the process-wide default.
#include "core/uncertainty/mode.hpp"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(PropagationMode, NamesParseIgnoringCaseAndSurroundingSpace) {
  struct Row {
    const char* text;
    PropagationMode mode;
  };
  // Names match after trimming surrounding whitespace, including the ideographic space U+3000
  // after Unscented, and ignoring ASCII case; montecarlo and monte_carlo both name MonteCarlo.
  const Row rows[] = {
      {"correlated", PropagationMode::Correlated},
      {"CORRELATED", PropagationMode::Correlated},
      {"uncorrelated", PropagationMode::Uncorrelated},
      {"  MonteCarlo  ", PropagationMode::MonteCarlo},
      {"montecarlo", PropagationMode::MonteCarlo},
      {"monte_carlo", PropagationMode::MonteCarlo},
      {"\tUnscented\u3000", PropagationMode::Unscented},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto mode = PropagationMode::from_str(row.text);
    ASSERT_TRUE(mode);
    EXPECT_EQ(*mode, row.mode);
  }
}

TEST(PropagationMode, UnknownNamesGiveTheMessageWithTheLowerCasedText) {
  struct Row {
    const char* text;
    const char* quoted;
  };
  // The quoted text is the trimmed input lower-cased; an empty input quotes nothing, and the
  // hyphen in Monte-Carlo is not read as an underscore.
  const Row rows[] = {
      {"Monte-Carlo", "monte-carlo"},
      {"", ""},
      {"  fast ", "fast"},
      {"\u00c9TAT", "\u00c9tat"},  // only ASCII letters are lower-cased
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto mode = PropagationMode::from_str(row.text);
    ASSERT_FALSE(mode);
    EXPECT_EQ(mode.error(), std::string("unknown propagation mode '") + row.quoted +
                                "', expected one of: correlated, uncorrelated, monte_carlo, unscented");
  }
}

TEST(PropagationMode, KindsHaveTheirFixedValuesAndTheProcessStartsCorrelated) {
  // The enum values are fixed at 0 to 3 and the type fits in one byte.
  EXPECT_EQ(static_cast<int>(PropagationMode::Correlated), 0);
  EXPECT_EQ(static_cast<int>(PropagationMode::Uncorrelated), 1);
  EXPECT_EQ(static_cast<int>(PropagationMode::MonteCarlo), 2);
  EXPECT_EQ(static_cast<int>(PropagationMode::Unscented), 3);
  EXPECT_EQ(sizeof(PropagationMode), 1u);
  // The process-wide CONFIGURED mode is read atomically and must be Correlated when this test
  // runs.
  EXPECT_EQ(CONFIGURED.load(), PropagationMode::Correlated);
}

}  // namespace
}  // namespace korvane
