// The stack floor of the calling thread, read from pthreads.
#include "core/thread/stack.hpp"

#include <pthread.h>

namespace korvane::thread::detail {

std::uintptr_t read_stack_floor() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const int status = pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  return status == 0 ? reinterpret_cast<std::uintptr_t>(low) : 0;
}

}  // namespace korvane::thread::detail
