// The placeholders of an interpolated text: from a "{" to the first "}" after it, with
// no escape for braces and no nesting. Interpolation runs them; code generation splits
// the text at them; both scan the text here.
#pragma once

#include <string_view>

#include "core/text/unicode.hpp"

namespace korvane::script::ast {

// Walks `text` once: `literal(piece)` for each run of plain text (possibly empty, and
// an unclosed "{" with everything after it), `placeholder(code)` for each placeholder
// with its code trimmed of white space, in order.
template <class Literal, class Placeholder>
void scan_placeholders(std::string_view text, Literal&& literal, Placeholder&& placeholder) {
  while (true) {
    const std::size_t open = text.find('{');
    if (open == std::string_view::npos) break;
    literal(text.substr(0, open));
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      text.remove_prefix(open);
      break;
    }
    placeholder(unicode::trim(text.substr(open + 1, close - open - 1)));
    text.remove_prefix(close + 1);
  }
  literal(text);
}

}  // namespace korvane::script::ast
