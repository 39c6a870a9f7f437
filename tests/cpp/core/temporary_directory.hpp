// A test fixture that runs each test in a fresh empty working directory (so that a
// korvane.conf written there is the only one read) and restores the directory and the
// compiled-in settings afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/settings.hpp"

namespace korvane::testing {

class TemporaryWorkingDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
    // Later tests in this process expect the settings of the compiled-in text.
    settings::publish({settings::kDefaultMaxLoopIterations, settings::kDefaultParallelThreshold,
                       settings::kDefaultMaxPipelineSteps, PropagationMode::Correlated});
  }

  std::filesystem::path previous_;
  std::filesystem::path directory_;
};

}  // namespace korvane::testing
