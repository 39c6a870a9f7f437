// parse_placeholder: one shared tree per placeholder code while a PlaceholderParses is
// open on the thread, a fresh parse otherwise; failures and plain names are not kept.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "script/ast/placeholder_parses.hpp"

namespace korvane::script {
namespace {

using Parsed = std::shared_ptr<const Result<ast::Program>>;

TEST(PlaceholderParses, SharesOneTreeOnlyWhileOpen) {
  const Parsed before = parse_placeholder("b * 2");
  ASSERT_TRUE(*before);
  EXPECT_NE(before, parse_placeholder("b * 2"));  // no store open: parsed afresh
  Parsed kept;
  {
    const PlaceholderParses parses;
    kept = parse_placeholder("b * 2");
    ASSERT_TRUE(*kept);
    EXPECT_EQ(kept, parse_placeholder("b * 2"));
    EXPECT_NE(kept, parse_placeholder("b * 3"));
    {
      const PlaceholderParses inner;  // leaves the open store as it is
    }
    EXPECT_EQ(kept, parse_placeholder("b * 2"));
    Parsed elsewhere;
    std::thread([&] { elsewhere = parse_placeholder("b * 2"); }).join();  // another thread has no store
    EXPECT_NE(kept, elsewhere);
  }
  EXPECT_NE(kept, parse_placeholder("b * 2"));  // emptied when the scope ended
  EXPECT_EQ((*kept)->statements.size(), 1U);   // a tree handed out stays whole
}

TEST(PlaceholderParses, KeepsNoFailureAndNoPlainName) {
  const PlaceholderParses parses;
  for (const char* code : {"b +", "(", "b", "b2_c"}) {
    SCOPED_TRACE(code);
    const Parsed first = parse_placeholder(code);
    EXPECT_NE(first, parse_placeholder(code));
    EXPECT_EQ(first->has_value(), parse_placeholder(code)->has_value());
  }
}

}  // namespace
}  // namespace korvane::script
