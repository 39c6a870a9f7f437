// The first failure recorded by any worker of a parallel evaluation; once there is one,
// workers take no further elements.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "core/error.hpp"

namespace korvane::script {

class FirstFailure {
 public:
  bool recorded() const { return recorded_.load(std::memory_order_acquire); }
  void record(KorvaneError error) {
    const std::lock_guard lock(mutex_);
    if (error_) return;
    error_ = std::move(error);
    recorded_.store(true, std::memory_order_release);
  }
  // The recorded failure; call once every worker is done.
  std::optional<KorvaneError> take() { return std::move(error_); }

 private:
  std::atomic<bool> recorded_{false};
  std::mutex mutex_;
  std::optional<KorvaneError> error_;
};

}  // namespace korvane::script
