// Process-wide mutexes across fork: a child starts with only the forking thread, so a
// mutex another thread held at the fork would stay locked in the child for ever.
#pragma once

#include <pthread.h>

#include <mutex>

#include "core/fault.hpp"

namespace korvane::thread {

// Holds the mutex that `Mutex()` gives across every later fork: the forking thread
// takes it before the fork and both processes release it after, so the child finds it
// free and the data it guards whole. For a mutex under which no other lock is taken
// (so the order of the handlers cannot deadlock); register it once, when the mutex is
// made.
template <std::mutex& (*Mutex)()>
void hold_across_fork() {
  const int status = pthread_atfork([] { Mutex().lock(); }, [] { Mutex().unlock(); }, [] { Mutex().unlock(); });
  if (status != 0) throw InternalFault("cannot register a fork handler");
}

}  // namespace korvane::thread
