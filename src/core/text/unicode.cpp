// Unicode helpers: UTF-8 coding by hand, character properties from ICU.
#include "core/text/unicode.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

#include "core/fault.hpp"
#include "core/text/ascii.hpp"

namespace korvane::unicode {

namespace detail {

// U8_NEXT decodes from `index` and advances it past the bytes it used; on an ill-formed sequence
// it sets `c` negative, which becomes U+FFFD here.
char32_t next_code_point_slow(std::string_view text, std::size_t& pos) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto index = static_cast<std::int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(bytes, index, length, c);
  pos = static_cast<std::size_t>(index);
  return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

bool is_alphabetic_slow(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_whitespace_slow(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

}  // namespace detail

// Picks the shortest form by range and puts the top bits in the lead byte. Example: U+00E9 is
// below 0x800, so it is written as 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  // Each call moves `pos` forward by at least one byte, so the loop ends. A malformed sequence
  // counts as one code point, because it decodes to U+FFFD.
  for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
  return count;
}

bool is_letter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

bool is_numeric(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }

// The space is taken out first because the Zs mask below would otherwise escape it. U_GC_C_MASK
// covers controls, format characters, surrogates, private-use and unassigned code points.
bool needs_debug_escape(char32_t c) {
  if (c == ' ') return false;
  const auto cp = static_cast<UChar32>(c);
  constexpr std::uint32_t kHidden = U_GC_C_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_ZS_MASK;
  return (U_GET_GC_MASK(cp) & kHidden) != 0 || u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND);
}

std::string_view trim(std::string_view text) {
  // The first code point that is not white space starts the result.
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // `start` is set before each decode and reset to the end after each white space. An
    // all-white-space text therefore leaves `start == text.size()`.
    start = pos;
    if (!is_whitespace(next_code_point(text, pos))) break;
    start = text.size();
  }
  if (start == text.size()) return {};
  // An ASCII byte is never part of a longer sequence, so white space at the end is
  // dropped byte by byte; a non-ASCII byte there is decoded from the start.
  std::size_t end = text.size();
  // A non-white-space code point exists at `start`, so this loop stops at or before that code
  // point's last byte, and `end` never reaches 0.
  while (static_cast<unsigned char>(text[end - 1]) < 0x80 && is_whitespace(static_cast<unsigned char>(text[end - 1])))
    --end;
  // The byte loop stopped on a non-ASCII byte, which may belong to white space such as U+3000.
  // Every code point from `start` is decoded again, and `end` is set just past each one that is
  // not white space. Example: "a" followed by E3 80 80 (U+3000) gives end = 1, so the result is
  // "a".
  if (static_cast<unsigned char>(text[end - 1]) >= 0x80) {
    end = start;
    for (std::size_t pos = start; pos < text.size();)
      if (!is_whitespace(next_code_point(text, pos))) end = pos;
  }
  return text.substr(start, end - start);
}

std::string to_lower(std::string_view text) {
  // Fast path: ASCII needs no tables.
  bool ascii = true;
  for (const char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) return text::ascii_lower(text);
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t utf16_length = 0;
  // A first call with no buffer only measures the UTF-16 length, and it leaves an overflow error
  // in `status`, so `status` is reset before the real call. The extra unit holds the terminator.
  u_strFromUTF8(nullptr, 0, &utf16_length, text.data(), static_cast<std::int32_t>(text.size()), &status);
  std::vector<UChar> source(static_cast<std::size_t>(utf16_length) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8(source.data(), static_cast<std::int32_t>(source.size()), nullptr, text.data(),
                static_cast<std::int32_t>(text.size()), &status);
  // Lower-casing can grow a string (U+0130 becomes two code points): allow for it.
  std::vector<UChar> lowered(source.size() * 3 + 1);
  status = U_ZERO_ERROR;
  // The empty locale name selects the root rules, so the result does not depend on the process
  // locale.
  const std::int32_t lowered_length = u_strToLower(lowered.data(), static_cast<std::int32_t>(lowered.size()),
                                                   source.data(), utf16_length, "", &status);
  if (U_FAILURE(status)) throw InternalFault("lower-casing failed");
  std::string out;
  std::int32_t out_length = 0;
  status = U_ZERO_ERROR;
  // The output is measured in the same way. The string is resized to the exact length, and the
  // capacity passed includes the slot after the last byte, which std::string keeps for its
  // terminator.
  u_strToUTF8(nullptr, 0, &out_length, lowered.data(), lowered_length, &status);
  out.resize(static_cast<std::size_t>(out_length));
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), out_length + 1, nullptr, lowered.data(), lowered_length, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) throw InternalFault("lower-casing failed");
  return out;
}

bool is_xid_start(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START) != 0; }

bool is_xid_continue(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE) != 0; }

std::string nfkc(std::string_view text) {
  bool ascii = true;
  for (const char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) return std::string(text);  // ASCII is its own normal form
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns the normalizer it returns, so it is not deleted here.
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) throw InternalFault("the NFKC normalizer is unavailable");
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  const icu::UnicodeString normal = normalizer->normalize(source, status);
  if (U_FAILURE(status)) throw InternalFault("NFKC normalization failed");
  std::string out;
  normal.toUTF8String(out);
  return out;
}

}  // namespace korvane::unicode
