// Lineage: the chain-rule combination in both modes, scaling, rebuilding from pairs, and
// the source-id counter NEXT_ID.
#include "core/uncertainty/lineage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/fault.hpp"
#include "mode_guard.hpp"

namespace korvane {
namespace {

using Terms = std::vector<LineageTerm>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copies the stored terms into a std::vector so that results can be compared with the expected
// rows by ==.
Terms terms_of(const Lineage& lineage) { return {lineage.terms().begin(), lineage.terms().end()}; }
Lineage lineage_of(const Terms& terms) { return Lineage::from_terms(terms); }

// Prints the terms as (id, coefficient) pairs for failure messages.
std::string describe(const Terms& terms) {
  std::string text = "[";
  for (const LineageTerm& term : terms)
    text += "(" + std::to_string(term.id) + ", " + std::to_string(term.coefficient) + ")";
  return text + "]";
}

// In correlated mode, combine returns ja·a + jb·b, merged by source id and sorted by id. With
// interleaved ids and jb = 3 the result is (1,1),(2,3),(6,1),(8,3). The single (7, 0.5) plus (7,
// 0.5) gives (7, 1). 1e300·1e10 overflows to inf and is dropped, while 1·1e10 stays. A NaN
// derivative drops every term on its side.
TEST(Lineage, CorrelatedCombineMergesBySourceId) {
  const ModeGuard mode(PropagationMode::Correlated);
  const Lineage x = lineage_of({{3, 1.0}, {5, -2.0}});
  struct Row {
    const char* name;
    Lineage a;
    double ja;
    Lineage b;
    double jb;
    Terms expected;
  };
  const Row rows[] = {
      {"x - x cancels to exact", x, 1.0, x, -1.0, {}},
      {"exact partner gives the other scaled", x, 2.0, Lineage::exact(), 7.0, {{3, 2.0}, {5, -4.0}}},
      {"exact on the left", Lineage::exact(), 1.0, x, -0.5, {{3, -0.5}, {5, 1.0}}},
      {"single meets terms", Lineage::from_std_dev(0.5, 7), 1.0, lineage_of({{3, 1.0}, {7, 0.5}}), 1.0,
       {{3, 1.0}, {7, 1.0}}},
      {"interleaved ids", lineage_of({{1, 1.0}, {6, 1.0}}), 1.0, lineage_of({{2, 1.0}, {8, 1.0}}), 3.0,
       {{1, 1.0}, {2, 3.0}, {6, 1.0}, {8, 3.0}}},
      {"overflowing coefficients are dropped", lineage_of({{1, 1e300}, {2, 1.0}}), 1e10, Lineage::exact(), 1.0,
       {{2, 1e10}}},
      {"a NaN derivative drops the whole side", x, kNaN, lineage_of({{4, 1.0}}), 1.0, {{4, 1.0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Lineage result = Lineage::combine(row.a, row.ja, row.b, row.jb);
    EXPECT_EQ(terms_of(result), row.expected) << describe(terms_of(result));
    // In this mode even a one-term result comes back in list form.
    EXPECT_FALSE(result.is_single());
    EXPECT_EQ(result.is_exact(), row.expected.empty());
  }
}

// Correlated combination only merges existing ids, so neither a self-combination nor an all-exact
// one draws an id.
TEST(Lineage, CorrelatedCombineDrawsNoId) {
  const ModeGuard mode(PropagationMode::Correlated);
  const Lineage x = Lineage::from_std_dev(0.5);
  const SourceId before = NEXT_ID.load();
  (void)Lineage::combine(x, 1.0, x, 1.0);
  (void)Lineage::combine(Lineage::exact(), 1.0, Lineage::exact(), 1.0);
  EXPECT_EQ(NEXT_ID.load(), before);
}

// In uncorrelated mode terms are not matched by id. The result is one fresh source with σ =
// sqrt((ja·σa)² + (jb·σb)²). Here σ = sqrt(0.09 + 0.16) = 0.5, so x − x gives sqrt(0.25 + 0.25) =
// 0.5·sqrt 2 and does not cancel.
TEST(Lineage, UncorrelatedCombineIsOneFreshSource) {
  const ModeGuard mode(PropagationMode::Uncorrelated);
  const Lineage x = lineage_of({{3, 0.3}, {5, -0.4}});  // σ = 0.5
  const SourceId before = NEXT_ID.load();
  const Lineage difference = Lineage::combine(x, 1.0, x, -1.0);
  ASSERT_TRUE(difference.is_single());
  EXPECT_GE(difference.terms()[0].id, before);
  // The fresh id is none of x's own ids.
  EXPECT_NE(difference.terms()[0].id, 3u);
  EXPECT_DOUBLE_EQ(difference.terms()[0].coefficient, std::sqrt(2.0) * 0.5);
  EXPECT_EQ(NEXT_ID.load(), before + 1);

  // Signs are lost, and an exact result draws no id.
  const Lineage scaled = Lineage::combine(x, -2.0, Lineage::exact(), 1.0);
  // Only the magnitude survives, so −2·0.5 gives the coefficient +1.
  EXPECT_GT(scaled.terms()[0].coefficient, 0.0);
  const SourceId after = NEXT_ID.load();
  EXPECT_TRUE(Lineage::combine(Lineage::exact(), 1.0, Lineage::exact(), 1.0).is_exact());
  // An infinite derivative gives exact lineage and, like the exact pair above, draws no id.
  EXPECT_TRUE(Lineage::combine(x, kInf, x, 1.0).is_exact());
  EXPECT_EQ(NEXT_ID.load(), after);
}

// Zero of either sign, the infinities and NaN give exact lineage without drawing an id. Any other
// value, even a subnormal one, makes one source.
TEST(Lineage, FromStdDevMakesOneSourceOrNone) {
  const SourceId before = NEXT_ID.load();
  for (const double sigma : {0.0, -0.0, kInf, -kInf, kNaN}) {
    SCOPED_TRACE(sigma);
    EXPECT_TRUE(Lineage::from_std_dev(sigma).is_exact());
  }
  EXPECT_EQ(NEXT_ID.load(), before);

  const Lineage negative = Lineage::from_std_dev(-0.5);
  ASSERT_TRUE(negative.is_single());
  EXPECT_FALSE(negative.is_exact());
  EXPECT_EQ(negative.terms()[0].id, before);
  // A negative σ keeps its sign in the coefficient, while std_dev reports the magnitude 0.5.
  EXPECT_EQ(negative.terms()[0].coefficient, -0.5);
  EXPECT_EQ(negative.std_dev(), 0.5);

  const Lineage subnormal = Lineage::from_std_dev(5e-324);
  EXPECT_FALSE(subnormal.is_exact());

  // Passing an explicit id restores a source. Even when σ = 0 makes the lineage exact, the counter
  // is raised past that id to at least before + 101.
  const Lineage restored_exact = Lineage::from_std_dev(0.0, before + 100);
  EXPECT_TRUE(restored_exact.is_exact());
  EXPECT_GE(NEXT_ID.load(), before + 101);
}

// from_terms sorts the pairs by id and sums each run of equal ids. It drops sums that are zero,
// NaN or infinite, and it raises NEXT_ID past every id it is given, dropped ones included. For
// example, (8, 1e308) twice sums to inf and is dropped, yet the counter still reaches 9, and (3,
// 0.5) with (3, −0.5) cancel to leave (1, 0.25).
TEST(Lineage, FromTermsSortsSumsAndRaisesNextId) {
  struct Row {
    const char* name;
    Terms pairs;
    Terms expected;
    SourceId at_least;
  };
  const Row rows[] = {
      {"cancelling pairs", {{5, 1.0}, {5, -1.0}}, {}, 6},
      {"zero coefficient dropped, its id still counts", {{9, 2.0}, {2, 0.0}}, {{9, 2.0}}, 10},
      {"unsorted with a run", {{3, 0.5}, {1, 0.25}, {3, -0.5}}, {{1, 0.25}}, 4},
      {"one pair stays a list", {{20, -1.5}}, {{20, -1.5}}, 21},
      {"overflowing sum dropped", {{8, 1e308}, {8, 1e308}, {7, 1.0}}, {{7, 1.0}}, 9},
      {"NaN dropped", {{6, kNaN}, {4, 1.0}}, {{4, 1.0}}, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Lineage lineage = Lineage::from_terms(row.pairs);
    EXPECT_EQ(terms_of(lineage), row.expected) << describe(terms_of(lineage));
    // Rebuilt lineages are never in single form, even from one pair.
    EXPECT_FALSE(lineage.is_single());
    EXPECT_GE(NEXT_ID.load(), row.at_least);
  }
}

TEST(Lineage, FromTermsOfNothingIsExactAndLeavesNextIdAlone) {
  const SourceId before = NEXT_ID.load();
  // An empty input has no id to raise past, so the counter stays where it was.
  EXPECT_TRUE(Lineage::from_terms({}).is_exact());
  EXPECT_EQ(NEXT_ID.load(), before);
}

TEST(Lineage, FromTermsSumsEqualIdsInInputOrder) {
  // 1e20 + 1 rounds back to 1e20, so the sum of a run depends on its order; here the
  // run sits among more than twenty pairs.
  Terms pairs;
  // Thirty ids from 40 down to 11 go in descending order, so the sort has real work to do.
  for (SourceId id = 40; id > 10; --id) pairs.push_back({id, 1.0});
  // The two large id-2 pairs land at positions 7 and 19 and a third id-2 pair is appended, so the
  // run is scattered and must be gathered without being reordered.
  pairs.insert(pairs.begin() + 7, {2, 1e20});
  pairs.insert(pairs.begin() + 19, {2, -1e20});
  pairs.push_back({2, 1.0});
  // Summed in input order, 1e20 − 1e20 + 1 = 1. The result holds 31 terms: id 2 first, then the
  // lowest other id, 11.
  const Lineage lineage = Lineage::from_terms(pairs);
  ASSERT_EQ(lineage.size(), 31u);
  EXPECT_EQ(lineage.terms()[0], (LineageTerm{2, 1.0}));
  EXPECT_EQ(lineage.terms()[1].id, 11u);

  const Terms reordered = {{2, 1.0}, {2, 1e20}, {2, -1e20}};
  // In this order 1 + 1e20 rounds to 1e20, so subtracting 1e20 leaves 0 and the lineage is exact.
  EXPECT_TRUE(Lineage::from_terms(reordered).is_exact());
}

// scale multiplies every coefficient. Factors of 0, NaN and ±inf give exact lineage, and a product
// that underflows to 0, such as 1e-300·1e-30, is dropped. rescaled_to(s) scales the lineage so its
// spread becomes |s| with the sign of s; x has σ 0.5, so rescaling to 1 doubles (0.3, −0.4) to
// (0.6, −0.8).
TEST(Lineage, ScaleAndRescale) {
  const Lineage x = lineage_of({{3, 0.3}, {5, -0.4}});
  struct Row {
    const char* name;
    Lineage result;
    Terms expected;
  };
  const Row rows[] = {
      {"scale by 2", x.scale(2.0), {{3, 0.6}, {5, -0.8}}},
      {"scale by 0", x.scale(0.0), {}},
      {"scale by NaN", x.scale(kNaN), {}},
      {"scale by inf", x.scale(kInf), {}},
      {"scale by -inf", x.scale(-kInf), {}},
      {"underflowing product dropped", lineage_of({{1, 1e-300}, {2, 1.0}}).scale(1e-30), {{2, 1e-30}}},
      {"rescaled to 1", x.rescaled_to(1.0), {{3, 0.6}, {5, -0.8}}},
      {"rescaled to -1 flips", x.rescaled_to(-1.0), {{3, -0.6}, {5, 0.8}}},
      {"rescaled to 0", x.rescaled_to(0.0), {}},
      {"rescaled to NaN", x.rescaled_to(kNaN), {}},
      {"exact rescaled stays exact", Lineage::exact().rescaled_to(1.0), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Terms got = terms_of(row.result);
    ASSERT_EQ(got.size(), row.expected.size()) << describe(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].id, row.expected[i].id);
      EXPECT_DOUBLE_EQ(got[i].coefficient, row.expected[i].coefficient);
    }
  }
  const Lineage single = Lineage::from_std_dev(0.5);
  // Scaling a single-form lineage returns a one-term list.
  EXPECT_FALSE(single.scale(2.0).is_single());
  EXPECT_EQ(single.scale(2.0).size(), 1u);
}

TEST(Lineage, StdDevSumsSquaresOrTakesTheSingleMagnitude) {
  EXPECT_EQ(Lineage::exact().std_dev(), 0.0);
  EXPECT_EQ(lineage_of({{3, 0.3}, {5, -0.4}}).std_dev(), std::sqrt(0.3 * 0.3 + 0.4 * 0.4));
  // The single form never squares, so a huge coefficient keeps a finite spread.
  EXPECT_EQ(Lineage::from_std_dev(1e200).std_dev(), 1e200);
  // The list form squares its coefficients, so (1e200)² overflows to inf and its square root stays
  // inf.
  EXPECT_EQ(lineage_of({{21, 1e200}}).std_dev(), kInf);
}

// Terms keeps up to kInlineTerms entries inline and moves to other storage on the next push; copy
// and move must carry every entry across that switch.
TEST(Lineage, ShortLineagesLiveInline) {
  Terms pairs;
  for (SourceId id = 1; id <= Lineage::kInlineTerms; ++id) pairs.push_back({id, 1.0});
  Lineage::Terms stored;
  for (const LineageTerm& term : pairs) stored.push_back(term);
  EXPECT_TRUE(stored.is_inline());
  stored.push_back({99, 1.0});
  EXPECT_FALSE(stored.is_inline());
  const Lineage::Terms copy = stored;
  EXPECT_EQ(copy.size(), stored.size());
  Lineage::Terms moved = std::move(stored);
  EXPECT_EQ(moved.size(), Lineage::kInlineTerms + 1);
  EXPECT_EQ(moved[Lineage::kInlineTerms].id, 99u);
}

// Four threads draw ids, and each one raises the counter past its own latest draw every hundred
// draws. After sorting, adjacent_find finds no repeat, so mixed draws and raises never hand out an
// id twice.
TEST(Lineage, FreshIdsAreDistinctUnderThreads) {
  constexpr int kThreads = 4, kDraws = 1000;
  std::vector<std::vector<SourceId>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kDraws; ++i) {
        drawn[t].push_back(Lineage::fresh_id());
        if (i % 100 == 0) raise_next_id_past(drawn[t].back());
      }
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<SourceId> all;
  for (const auto& ids : drawn) all.insert(all.end(), ids.begin(), ids.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

// Restoring the last id saturates the counter, and a draw after it refuses to wrap
// round. Exits 0 after printing the fault's message when every check holds.
[[noreturn]] void draw_after_the_last_id() {
  // Restoring the largest 32-bit id saturates the counter at that value instead of wrapping it to
  // 0.
  const Lineage last = Lineage::from_terms(Terms{{4294967295u, 1.0}});
  bool ok = NEXT_ID.load() == 4294967295u;
  // Ids compare as unsigned numbers: 4 sorts before 4294967295.
  const Lineage both = Lineage::combine(last, 1.0, lineage_of({{4, 2.0}}), 1.0);
  ok = ok && terms_of(both) == Terms{{4, 2.0}, {4294967295u, 1.0}};
  // Raising past the last id again leaves the counter where it is.
  raise_next_id_past(4294967295u);
  ok = ok && NEXT_ID.load() == 4294967295u;
  // fresh_id must throw InternalFault, whose message goes to stderr for EXPECT_EXIT to match. Exit
  // code 2 means a failed check, and 3 means a draw that did not throw.
  try {
    (void)Lineage::fresh_id();
  } catch (const InternalFault& fault) {
    std::fprintf(stderr, "%s\n", fault.what());
    std::exit(ok && NEXT_ID.load() == 4294967295u ? 0 : 2);
  }
  std::exit(3);
}

[[noreturn]] void draw_the_first_two_ids() {
  // In a process of its own the first two draws are 1 and then 2, so the counter starts at 1.
  const SourceId first = Lineage::fresh_id();
  const SourceId second = Lineage::fresh_id();
  std::exit(first == 1 && second == 2 ? 0 : 1);
}

// Each runs in a process of its own (re-executed, so NEXT_ID starts afresh): the
// counter never comes down again.
TEST(LineageDeathTest, DrawAfterTheLastIdIsRefused) {
  // This is set before EXPECT_EXIT so that the child runs as a re-executed binary; the third
  // argument is matched as a regular expression against its stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(draw_after_the_last_id(), ::testing::ExitedWithCode(0), "source ids exhausted");
}

TEST(LineageDeathTest, FirstIdsOfAProcessAreOneThenTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An empty pattern accepts any stderr output, so only the exit code decides.
  EXPECT_EXIT(draw_the_first_two_ids(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvane
