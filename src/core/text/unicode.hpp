// Unicode helpers over ICU: UTF-8 decoding and encoding, the character classes the
// parsers and text forms need, and lower-casing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

namespace detail {
// The out-of-line halves of the functions below: a sequence of more than one byte, and
// the properties of code points beyond ASCII, read from ICU's tables.
char32_t next_code_point_slow(std::string_view text, std::size_t& pos);
bool is_alphabetic_slow(char32_t c);
bool is_whitespace_slow(char32_t c);
}  // namespace detail

// Decodes the code point at `pos` and advances `pos` past it. A malformed sequence
// yields U+FFFD and advances by one byte.
inline char32_t next_code_point(std::string_view text, std::size_t& pos) {
  if (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80)
    return static_cast<unsigned char>(text[pos++]);
  return detail::next_code_point_slow(text, pos);
}

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

// Number of code points in `text`.
std::size_t code_point_count(std::string_view text);

// The Alphabetic property: in ASCII, the letters alone.
inline bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= U'a' && (c | 0x20) <= U'z';
  return detail::is_alphabetic_slow(c);
}

// The White_Space property: in ASCII, tab to carriage return and the blank.
inline bool is_whitespace(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return detail::is_whitespace_slow(c);
}

bool is_letter(char32_t c);       // general category L*
bool is_numeric(char32_t c);      // general categories Nd, Nl, No

// True for code points that a debug text shows as \u{..}: controls, format characters,
// separators other than the space, surrogates, private-use and unassigned code points,
// and combining marks that extend a grapheme.
bool needs_debug_escape(char32_t c);

// `text` without White_Space code points at either end.
std::string_view trim(std::string_view text);

// Full Unicode lower-casing (locale independent).
std::string to_lower(std::string_view text);

bool is_xid_start(char32_t c);     // the XID_Start property
bool is_xid_continue(char32_t c);  // the XID_Continue property

// `text` in Normalization Form KC (the form identifiers are compared in).
std::string nfkc(std::string_view text);

}  // namespace korvane::unicode
