// Runs a test under a propagation mode, published as configuration would, and puts the
// previous mode back afterwards.
#pragma once

#include "core/settings.hpp"

namespace korvane {

class ModeGuard {
 public:
  explicit ModeGuard(PropagationMode mode) : saved_(CONFIGURED.load()) { set(mode); }
  ~ModeGuard() { set(saved_); }
  ModeGuard(const ModeGuard&) = delete;
  ModeGuard& operator=(const ModeGuard&) = delete;

 private:
  static void set(PropagationMode mode) {
    settings::SettingsUpdate update;
    update.propagation_mode = mode;
    settings::publish(update);
  }
  PropagationMode saved_;
};

}  // namespace korvane
