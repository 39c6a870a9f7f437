// The one process-wide work-stealing pool (oneTBB), started on first use. Work is
// handed to it as a range of indices cut into chunks; the calling thread always takes
// part, whatever other threads hand the pool at the same time, and returns when every
// chunk is done. The pool belongs to the process that first used it: in a child made by
// fork after that, the chunks run in order on the calling thread.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace korvane::parallel {

// A borrowed callable `void(std::size_t begin, std::size_t end)`; it must outlive the call.
class RangeBody {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, RangeBody>)
  RangeBody(F& body)  // NOLINT: implicit, so that `run_chunks(n, g, lambda)` reads plainly
      : object_(&body), call_([](const void* object, std::size_t begin, std::size_t end) {
          (*static_cast<F*>(const_cast<void*>(object)))(begin, end);
        }) {}

  void operator()(std::size_t begin, std::size_t end) const { call_(object_, begin, end); }

 private:
  const void* object_;
  void (*call_)(const void*, std::size_t, std::size_t);
};

// Calls `body` on disjoint chunks [begin, end) that together cover [0, count), each
// chunk at most `grain` indices long (a grain of 0 counts as 1). A count of at most
// `grain` runs as one call on the calling thread without touching the pool.
// The chunks run in an isolated region: while it waits, the caller takes no work that
// does not belong to this call. An exception thrown by a chunk stops the call and is
// rethrown on the calling thread unchanged (the first one, when several chunks throw).
void run_chunks(std::size_t count, std::size_t grain, RangeBody body);

template <class F>
void run_chunks(std::size_t count, std::size_t grain, F&& body) {
  run_chunks(count, grain, RangeBody(body));
}

// How many threads the pool runs work on, the calling thread included (1 in a child made
// by fork after the pool's first use).
std::size_t concurrency();

}  // namespace korvane::parallel
