// Escaping of user texts for markup and inline scripts.
#include "core/text/escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvane::text {
namespace {

TEST(Escape, MarkupWritesTheFiveSpecialCharactersAsEntitiesAndDropsWhatXmlForbids) {
  struct Row {
    std::string input;
    std::string expected;
  };
  const Row rows[] = {
      {"", ""},
      {"m/s²", "m/s²"},
      {"</title><script>window.__x=1</script>", "&lt;/title&gt;&lt;script&gt;window.__x=1&lt;/script&gt;"},
      {"a & b \"c\" 'd'", "a &amp; b &quot;c&quot; &#39;d&#39;"},
      {"&amp;", "&amp;amp;"},
      // What XML 1.0 forbids is left out; what it allows stays.
      {"a\x01" "b", "ab"},
      {std::string("\0a\x1f\x08" "b\x0b\x0c", 7), "ab"},
      {"tab\tline\ncr\r\x7f\xC2\x85", "tab\tline\ncr\r\x7f\xC2\x85"},
      // U+FFFE and U+FFFF out, U+FFFD stays
      {"a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c\xEF\xBF\xBD", "abc\xEF\xBF\xBD"},
      {"a\xED\xA0\x80" "b\xED\x9F\xBF", "ab\xED\x9F\xBF"},  // a surrogate out, U+D7FF stays
      {"\xEF\xBF", "\xEF\xBF"},                            // a cut-off sequence passes
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(with_nul_shown(row.input));
    std::string out = ">";
    append_markup_escaped(out, row.input);
    EXPECT_EQ(out, ">" + row.expected);
  }
}

TEST(Escape, ScriptStringsCannotCloseTheScriptElement) {
  struct Row {
    std::string input;
    std::string expected;
  };
  const Row rows[] = {
      {"", R"("")"},
      {"m * sin", R"("m * sin")"},
      {R"('"</script><img src=x onerror=window.__x=2>)",
       R"("'\"\u003c/script\u003e\u003cimg src=x onerror=window.__x=2\u003e")"},
      {"<!-- a && b", R"("\u003c!-- a \u0026\u0026 b")"},
      {"back\\slash\nline\ttab\r\x01\x7f", R"("back\\slash\nline\ttab\r\u0001\u007f")"},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"µ°Ω", R"("µ°Ω")"},
      {"\xE2\x80", "\"\xE2\x80\""},  // a cut-off sequence passes as it is
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    std::string out;
    append_script_string(out, row.input);
    EXPECT_EQ(out, row.expected);
  }
}

}  // namespace
}  // namespace korvane::text
