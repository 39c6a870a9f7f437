// The stack floor of the calling thread, read once per thread from pthreads.
#include "core/thread/stack.hpp"

#include <pthread.h>

namespace korvane::thread {

std::uintptr_t stack_floor() {
  thread_local const std::uintptr_t floor = [] {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return std::uintptr_t{0};
    void* low = nullptr;
    std::size_t size = 0;
    const int status = pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    return status == 0 ? reinterpret_cast<std::uintptr_t>(low) : std::uintptr_t{0};
  }();
  return floor;
}

bool stack_left(std::size_t reserve) {
  const std::uintptr_t floor = stack_floor();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return floor == 0 || here > floor + reserve;
}

}  // namespace korvane::thread
