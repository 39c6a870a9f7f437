// merge_sorted: the side-by-side walk of two sorted sequences.
#include "core/sorted_merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

// Records each visit as side and value: < for left only, > for right only, and = for a key in
// both. The string ends in done if merge_sorted returned true, or stopped if a visitor returned
// false.
std::string walk(const std::vector<int>& a, const std::vector<int>& b, int stop_at = -1) {
  std::string visits;
  const auto visit = [&](char side, int value) {
    visits += side + std::to_string(value) + " ";
    return value != stop_at;
  };
  // The comparator returns -1, 0 or 1 as a three-way compare. The shared-key visitor gets both
  // elements and records only the left one.
  const bool finished = merge_sorted(
      a, b, [](int x, int y) { return x < y ? -1 : (x > y ? 1 : 0); }, [&](int x) { return visit('<', x); },
      [&](int y) { return visit('>', y); }, [&](int x, int) { return visit('=', x); });
  return visits + (finished ? "done" : "stopped");
}

TEST(SortedMerge, VisitsBothSequencesInMergedOrder) {
  struct Row {
    const char* name;
    std::vector<int> a, b;
    int stop_at;
    const char* visits;
  };
  // Stopping in the left tail shows that a false return ends the walk even after the right
  // sequence is used up.
  const Row rows[] = {
      {"both empty", {}, {}, -1, "done"},
      {"left only", {1, 2}, {}, -1, "<1 <2 done"},
      {"right only", {}, {3}, -1, ">3 done"},
      {"interleaved with shared keys", {1, 3, 5}, {2, 3, 6}, -1, "<1 >2 =3 <5 >6 done"},
      {"a visitor stops the walk", {1, 3, 5}, {2, 3, 6}, 3, "<1 >2 =3 stopped"},
      {"stopped in the left tail", {1, 7, 8}, {2}, 7, "<1 >2 <7 stopped"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(walk(row.a, row.b, row.stop_at), row.visits);
  }
}

}  // namespace
}  // namespace korvane
