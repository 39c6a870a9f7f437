// The process-wide pool: one oneTBB task arena, created on the first parallel call and
// kept for the life of the process, whose threads get stacks as large as the main
// thread's.
#include "core/parallel/pool.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <sys/resource.h>

#include <algorithm>
#include <exception>
#include <string>

#include "core/fault.hpp"

namespace korvane::parallel {
namespace {

// What the system gives the main thread's stack: the soft stack limit, or, when that
// is unlimited or unknown, the 32 MiB that glibc then gives new threads.
std::size_t main_thread_stack_size() {
  constexpr std::size_t kWithoutLimit = std::size_t{32} << 20;
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kWithoutLimit;
  return static_cast<std::size_t>(limit.rlim_cur);
}

// Never destroyed: worker threads may still be winding down while static objects of
// the process are torn down, and the arena must outlive them. The stack size is set
// before the arena starts any thread, and never below oneTBB's own choice: an
// evaluation that fits on the caller's thread fits on every worker too.
tbb::task_arena& arena() {
  static tbb::task_arena* const the_arena = [] {
    const std::size_t stack = std::max(main_thread_stack_size(),
                                       tbb::global_control::active_value(tbb::global_control::thread_stack_size));
    static tbb::global_control* const stacks = new tbb::global_control(tbb::global_control::thread_stack_size, stack);
    (void)stacks;
    auto* created = new tbb::task_arena();
    created->initialize();
    return created;
  }();
  return *the_arena;
}

}  // namespace

void run_chunks(std::size_t count, std::size_t grain, RangeBody body) {
  if (grain == 0) grain = 1;
  if (count == 0) return;
  try {
    if (count <= grain) {
      body(0, count);
      return;
    }
    arena().execute([&] {
      tbb::this_task_arena::isolate([&] {
        // The simple partitioner cuts the range down to chunks of at most `grain`.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, grain),
                          [&](const tbb::blocked_range<std::size_t>& chunk) {
                            body(chunk.begin(), chunk.end());
                          },
                          tbb::simple_partitioner());
      });
    });
  } catch (const InternalFault&) {
    throw;
  } catch (const std::exception& fault) {
    throw InternalFault(std::string("a parallel job failed: ") + fault.what());
  } catch (...) {
    throw InternalFault("a parallel job failed with an unknown exception");
  }
}

std::size_t concurrency() {
  return static_cast<std::size_t>(arena().max_concurrency());
}

}  // namespace korvane::parallel
