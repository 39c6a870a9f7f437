// The process-wide pool and the sparse product that runs on it.
#include "core/parallel/pool.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/covariance/sparse.hpp"
#include "core/fault.hpp"

namespace korvane {
namespace {

using covariance::CsrMatrix;

TEST(Pool, RunsEveryIndexExactlyOnceInChunksNoLongerThanTheGrain) {
  struct Row {
    const char* name;
    std::size_t count;
    std::size_t grain;
  };
  const Row rows[] = {
      {"nothing to do", 0, 4},
      {"one chunk on the caller", 7, 7},
      {"a grain of zero counts as one", 5, 0},
      {"many chunks", 10000, 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Atomic counters, since chunks may run on several threads at once; each index must end with
    // exactly one visit.
    std::vector<std::atomic<int>> visits(row.count);
    std::atomic<std::size_t> longest{0};
    // Row expectations: count 0 leaves every check trivially true, count 7 at grain 7 fits one
    // chunk, and grain 0 is treated as 1, so no chunk may exceed max(grain, 1).
    parallel::run_chunks(row.count, row.grain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) visits[i].fetch_add(1);
      std::size_t length = end - begin;
      std::size_t seen = longest.load();
      // A failed compare_exchange_weak reloads seen, so the loop retries until longest holds this
      // length or a larger one stored by another thread.
      while (length > seen && !longest.compare_exchange_weak(seen, length)) {
      }
    });
    for (std::size_t i = 0; i < row.count; ++i) ASSERT_EQ(visits[i].load(), 1) << i;
    EXPECT_LE(longest.load(), std::max<std::size_t>(row.grain, 1));
  }
  // concurrency() must report at least one.
  EXPECT_GE(parallel::concurrency(), 1u);
}

// The size of the calling thread's stack, as the system reports it.
std::size_t own_stack_size() {
  pthread_attr_t attributes;
  // pthread_getattr_np is a GNU extension; its failure yields 0, which the test's ASSERT_GT
  // rejects.
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

// GoogleTest runs the tests on the main thread: every thread that takes a chunk has a
// stack at least as large as this one's.
TEST(Pool, ItsThreadsHaveStacksAsLargeAsTheMainThreads) {
  const std::size_t main_stack = own_stack_size();
  ASSERT_GT(main_stack, 0u);
  const std::thread::id caller = std::this_thread::get_id();
  // Without workers every chunk runs on the caller and no size is gathered, and only then are the
  // worker checks skipped.
  const bool has_workers = parallel::concurrency() > 1;
  std::mutex mutex;
  std::size_t smallest = std::numeric_limits<std::size_t>::max();
  std::atomic<int> on_workers{0};
  parallel::run_chunks(200, 1, [&](std::size_t, std::size_t) {
    // The caller's chunks return without recording anything, so smallest only ever holds worker
    // stack sizes.
    if (std::this_thread::get_id() == caller) {
      // The caller leaves the chunks to the workers until one has taken some (a few
      // seconds at most).
      for (int wait = 0; has_workers && on_workers.load() == 0 && wait < 5000; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    const std::size_t size = own_stack_size();
    // smallest is a plain size_t shared by all workers, so it is updated under the mutex.
    const std::lock_guard lock(mutex);
    smallest = std::min(smallest, size);
    ++on_workers;
  });
  if (has_workers) ASSERT_GT(on_workers.load(), 0);
  // If no worker ran, smallest is still the max sentinel, so the comparison is skipped.
  if (on_workers.load() > 0) EXPECT_GE(smallest, main_stack);
}

// What a job throws reaches the caller as it was thrown, whatever its type: the layer
// that threw it is the one that knows what it means.
struct JobException {
  int index;
};

TEST(Pool, AThrowingJobArrivesUnchanged) {
  struct Row {
    const char* name;
    std::size_t count;
    std::size_t grain;
  };
  // 1000 indices at grain 1 make many chunks for the pool; 10 indices at grain 100 make a single
  // chunk, the case the row names on the caller.
  const Row rows[] = {{"on the pool", 1000, 1}, {"on the caller", 10, 100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      parallel::run_chunks(row.count, row.grain, [](std::size_t begin, std::size_t end) {
        // Only the chunk holding index 5 throws, and the caught value must still carry that index.
        if (begin <= 5 && 5 < end) throw JobException{5};
      });
      FAIL() << "no exception";
    } catch (const JobException& thrown) {
      EXPECT_EQ(thrown.index, 5);
    }
    try {
      parallel::run_chunks(row.count, row.grain, [](std::size_t begin, std::size_t end) {
        if (begin <= 5 && 5 < end) throw std::runtime_error("index 5 is broken");
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error& thrown) {
      EXPECT_STREQ(thrown.what(), "index 5 is broken");
    }
    try {
      // Here every chunk throws, and an InternalFault with its message must still arrive.
      parallel::run_chunks(row.count, row.grain, [](std::size_t, std::size_t) { throw InternalFault("broken"); });
      FAIL() << "no fault";
    } catch (const InternalFault& fault) {
      EXPECT_STREQ(fault.what(), "broken");
    }
  }
  // The pool stays usable.
  std::atomic<std::size_t> sum{0};
  // Summed chunk lengths come to 100 only if each index of this run was covered once.
  parallel::run_chunks(100, 1, [&](std::size_t begin, std::size_t end) { sum += end - begin; });
  EXPECT_EQ(sum.load(), 100u);
}

// The exit code of `child`, or -1 (the child killed) when it runs longer than `seconds`.
int exit_code_within(pid_t child, std::chrono::seconds seconds) {
  // Polls without blocking, once a millisecond, until the deadline.
  const auto until = std::chrono::steady_clock::now() + seconds;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    // A child killed by a signal reports 128 plus the signal number, out of the range of the
    // child's own codes 0 to 5 and the -1 of a timeout.
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // After the deadline the child is killed and then reaped with a blocking wait, so no zombie is
  // left behind.
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

// The pool's workers stay in the parent: a child forked while another thread hands the
// pool work runs its own parallel work on the calling thread, in chunks of the grain,
// and finishes.
TEST(Pool, AChildForkedBesideParallelWorkRunsItsWorkOnTheCallingThread) {
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  // The busy thread keeps the pool handing out chunks, so each fork can land while workers are
  // mid-task.
  std::thread busy([&] {
    while (!stop.load()) {
      std::atomic<std::size_t> sum{0};
      parallel::run_chunks(20000, 16, [&](std::size_t begin, std::size_t end) { sum += end - begin; });
      ++rounds;
    }
  });
  while (rounds.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // Exit codes of the child; made before the fork, so that the child allocates nothing.
  enum Outcome { kDone = 0, kMissedOrRepeated = 2, kLongChunk = 3, kOtherThread = 4, kNotAlone = 5 };
  constexpr std::size_t kCount = 1000, kGrain = 7;
  // visits is allocated in the parent; after fork the child increments only its own copy.
  std::vector<int> visits(kCount);
  int hung = 0, wrong = 0, last_wrong = kDone;
  for (int fork_number = 0; fork_number < 100; ++fork_number) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Child side: the whole check runs here and reports through the exit code alone.
    if (child == 0) {
      const pthread_t caller = pthread_self();
      bool long_chunk = false, other_thread = false;
      parallel::run_chunks(kCount, kGrain, [&](std::size_t begin, std::size_t end) {
        long_chunk = long_chunk || end - begin > kGrain;
        other_thread = other_thread || pthread_equal(pthread_self(), caller) == 0;
        for (std::size_t i = begin; i < end; ++i) ++visits[i];
      });
      const bool once_each = std::all_of(visits.begin(), visits.end(), [](int v) { return v == 1; });
      // _exit skips atexit handlers and static destructors, GoogleTest's included, so only the
      // exit code leaves the child; the checks are ordered so the first that fails names the code.
      _exit(!once_each ? kMissedOrRepeated
            : long_chunk ? kLongChunk
            : other_thread ? kOtherThread
            : parallel::concurrency() != 1 ? kNotAlone
                                            : kDone);
    }
    // Ten seconds per child; -1 marks a hang.
    const int code = exit_code_within(child, std::chrono::seconds(10));
    hung += code == -1;
    if (code != -1 && code != kDone) {
      ++wrong;
      last_wrong = code;
    }
    if (hung > 0) break;  // one child waiting for ever is the fault
  }
  // stop is set only after the loop, so the busy thread keeps the pool working through every fork.
  stop = true;
  busy.join();
  EXPECT_EQ(hung, 0);
  EXPECT_EQ(wrong, 0) << "last exit code " << last_wrong;
}

CsrMatrix random_sparse(Eigen::Index rows, Eigen::Index cols, double density, unsigned seed) {
  // A fixed seed makes each matrix identical on every run.
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  // Each cell is present independently with probability density, so about density times rows times
  // cols entries result.
  std::bernoulli_distribution present(density);
  std::vector<Eigen::Triplet<double>> triplets;
  for (Eigen::Index i = 0; i < rows; ++i) {
    for (Eigen::Index j = 0; j < cols; ++j) {
      // Triplet takes int indices, so the Index values are narrowed; the sizes in these tests stay
      // within int.
      if (present(random)) triplets.emplace_back(static_cast<int>(i), static_cast<int>(j), value(random));
    }
  }
  CsrMatrix matrix(rows, cols);
  matrix.setFromTriplets(triplets.begin(), triplets.end());
  return matrix;
}

// A wide, very sparse matrix: `per_row` entries a row at random columns.
CsrMatrix random_wide(Eigen::Index rows, Eigen::Index cols, int per_row, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<Eigen::Index> column(0, cols - 1);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<Eigen::Triplet<double>> triplets;
  for (Eigen::Index i = 0; i < rows; ++i) {
    for (int k = 0; k < per_row; ++k) {
      // Columns may repeat within a row, and setFromTriplets sums such duplicates into one entry.
      triplets.emplace_back(static_cast<int>(i), static_cast<int>(column(random)), value(random));
    }
  }
  CsrMatrix matrix(rows, cols);
  matrix.setFromTriplets(triplets.begin(), triplets.end());
  return matrix;
}

// Compares compressed storage byte for byte: the rows+1 row starts, the column indices and the
// values, so a product must match in entry order and in every bit of each sum, not within a
// tolerance.
void expect_bitwise_equal(const CsrMatrix& actual, const CsrMatrix& expected) {
  ASSERT_EQ(actual.rows(), expected.rows());
  ASSERT_EQ(actual.cols(), expected.cols());
  ASSERT_EQ(actual.nonZeros(), expected.nonZeros());
  // Only compressed storage keeps the index and value arrays contiguous with exactly nonZeros
  // entries, which the memcmp calls rely on.
  ASSERT_TRUE(actual.isCompressed());
  EXPECT_EQ(0, std::memcmp(actual.outerIndexPtr(), expected.outerIndexPtr(),
                           sizeof(int) * static_cast<std::size_t>(expected.rows() + 1)));
  const auto entries = static_cast<std::size_t>(expected.nonZeros());
  // With no entries there is nothing past the row starts to compare.
  if (entries == 0) return;
  EXPECT_EQ(0, std::memcmp(actual.innerIndexPtr(), expected.innerIndexPtr(), sizeof(int) * entries));
  EXPECT_EQ(0, std::memcmp(actual.valuePtr(), expected.valuePtr(), sizeof(double) * entries));
}

TEST(SparseProduct, EqualsTheSequentialProductBitForBit) {
  struct Row {
    const char* name;
    CsrMatrix lhs;
    CsrMatrix rhs;
  };
  const Row rows[] = {
      {"2000 x 2000, split over the pool", random_sparse(2000, 2000, 0.01, 1), random_sparse(2000, 2000, 0.01, 2)},
      {"small, one task", random_sparse(30, 20, 0.2, 3), random_sparse(20, 40, 0.2, 4)},
      {"wide and very sparse, summed by sorting", random_wide(3000, 200000, 4, 5),
       random_wide(200000, 200000, 3, 6)},
      {"no rows", CsrMatrix(0, 5), random_sparse(5, 5, 0.5, 7)},
      {"no inner dimension", CsrMatrix(4, 0), CsrMatrix(0, 6)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Eigen's own product is the reference that both covariance products must equal.
    const CsrMatrix reference = row.lhs * row.rhs;
    const auto parallel = covariance::multiply(row.lhs, row.rhs);
    const auto sequential = covariance::multiply_sequential(row.lhs, row.rhs);
    // multiply and multiply_sequential return results that may be empty; both must hold a matrix
    // here.
    ASSERT_TRUE(parallel && sequential);
    expect_bitwise_equal(*parallel, reference);
    expect_bitwise_equal(*sequential, reference);
  }
}

TEST(SparseProduct, ShapesThatDoNotChainAreAnInternalFault) {
  // Inner dimensions 3 and 2 do not chain, and add needs equal shapes; both throw InternalFault
  // instead of returning an empty result.
  EXPECT_THROW((void)covariance::multiply(CsrMatrix(2, 3), CsrMatrix(2, 3)), InternalFault);
  EXPECT_THROW((void)covariance::add(CsrMatrix(2, 3), CsrMatrix(3, 2)), InternalFault);
}

}  // namespace
}  // namespace korvane
