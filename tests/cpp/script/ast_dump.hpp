// For the syntax-tree tests: the S-expression dump of a parsed program, or "error: "
// and the message users would see.
#pragma once

#include <string>
#include <string_view>

#include "script/ast/parse_kvn.hpp"
#include "script/ast/sexpr.hpp"

namespace korvane::script::testing {

inline std::string program_dump(std::string_view source) {
  auto program = parse_kvn(source);
  if (!program) return "error: " + program.error().display();
  return ast::to_sexpr(*program);
}

struct DumpRow {
  std::string_view source;
  std::string dump;  // program_dump of the source
};

inline void check_dumps(const DumpRow* begin, const DumpRow* end) {
  for (const DumpRow* row = begin; row != end; ++row) {
    SCOPED_TRACE(std::string(row->source));
    EXPECT_EQ(program_dump(row->source), row->dump);
  }
}

template <std::size_t N>
void check_dumps(const DumpRow (&rows)[N]) {
  check_dumps(rows, rows + N);
}

}  // namespace korvane::script::testing
