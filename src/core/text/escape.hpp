// Escaping of user texts for the documents the exports write: HTML or SVG markup, and
// string literals inside an inline script; and file names shown in messages.
#pragma once

#include <string>
#include <string_view>

namespace korvane::text {

// Appends `text` with & < > " ' written as the entities &amp; &lt; &gt; &quot; &#39;,
// safe in element content and in quoted attribute values. Characters that XML 1.0
// forbids in a document (control characters other than tab, line feed and carriage
// return; U+FFFE and U+FFFF; encoded surrogates) are left out, as no escape can carry
// them.
void append_markup_escaped(std::string& out, std::string_view text);

// Appends `text` as a JSON string literal, quotes included, that is also safe inside an
// HTML script element: quote, backslash and control characters escaped, and < > & and
// U+2028, U+2029 written as \u escapes (so no "</script" or "<!--" can form).
void append_script_string(std::string& out, std::string_view text);

// `text` with each NUL byte written as \0, for a file or module name quoted in a
// message (a name with a NUL is refused, and the message should show where it was).
std::string with_nul_shown(std::string_view text);

}  // namespace korvane::text
