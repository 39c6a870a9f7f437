// The process-wide pool: oneTBB's worker threads, which get stacks as large as the main
// thread's. Each calling thread hands its work to its own arena (oneTBB's implicit arena
// of that thread), so it always takes part in its own work and never waits on a slot
// that another caller's work fills. A child made by fork after the pool's first use runs
// its parallel work on the calling thread.
#include "core/parallel/pool.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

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

// Sets the stack size of the pool's threads before the first parallel call starts any
// of them, and never below oneTBB's own choice: an evaluation that fits on the caller's
// thread fits on every worker too. Never destroyed: worker threads may still be winding
// down while static objects of the process are torn down.
void give_workers_large_stacks() {
  static tbb::global_control* const stacks = [] {
    const std::size_t stack = std::max(main_thread_stack_size(),
                                       tbb::global_control::active_value(tbb::global_control::thread_stack_size));
    return new tbb::global_control(tbb::global_control::thread_stack_size, stack);
  }();
  (void)stacks;
}

// The process whose threads the pool has: the first one to hand it work. oneTBB is not
// safe across fork: a child made afterwards starts with the forking thread alone, while
// the pool's state, copied from the parent, counts on workers that stayed behind (and a
// parent's thread may have been in the middle of handing out work). Such a child must
// never touch the pool; its parallel work runs on the calling thread instead. Claimed
// before the pool is first touched, so that a fork at any later moment sees the claim.
std::atomic<pid_t> pool_process{0};

bool pool_serves_this_process() {
  const pid_t self = getpid();
  pid_t owner = 0;
  if (pool_process.compare_exchange_strong(owner, self, std::memory_order_acq_rel)) return true;
  return owner == self;
}

}  // namespace

void run_chunks(std::size_t count, std::size_t grain, RangeBody body) {
  if (grain == 0) grain = 1;
  if (count == 0) return;
  if (count <= grain) {
    body(0, count);
    return;
  }
  if (!pool_serves_this_process()) {
    for (std::size_t begin = 0; begin < count;) {
      const std::size_t end = begin + std::min(grain, count - begin);
      body(begin, end);
      begin = end;
    }
    return;
  }
  give_workers_large_stacks();
  // oneTBB carries the first exception of a chunk to this thread and rethrows it here,
  // the same object: the caller meets what a sequential run of the body would throw.
  tbb::this_task_arena::isolate([&] {
    // The simple partitioner cuts the range down to chunks of at most `grain`.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, grain),
                      [&](const tbb::blocked_range<std::size_t>& chunk) { body(chunk.begin(), chunk.end()); },
                      tbb::simple_partitioner());
  });
}

std::size_t concurrency() {
  if (!pool_serves_this_process()) return 1;
  return static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
}

}  // namespace korvane::parallel
