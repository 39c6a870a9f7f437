// Escaping for markup and inline scripts.
#include "core/text/escape.hpp"

#include <cstdint>

namespace korvane::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The length of the character at the start of `rest` when XML 1.0 forbids it (a control
// character but tab, line feed and carriage return; U+FFFE, U+FFFF and the surrogates,
// encoded EF BF BE, EF BF BF and ED A0..BF xx); 0 when it is allowed.
std::size_t forbidden_in_xml(std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  if (byte(0) < 0x20) return byte(0) == '\t' || byte(0) == '\n' || byte(0) == '\r' ? 0 : 1;
  if (rest.size() < 3) return 0;
  if (byte(0) == 0xEF && byte(1) == 0xBF && (byte(2) == 0xBE || byte(2) == 0xBF)) return 3;
  if (byte(0) == 0xED && byte(1) >= 0xA0 && byte(1) <= 0xBF) return 3;
  return 0;
}

}  // namespace

void append_markup_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t skipped = forbidden_in_xml(text.substr(i))) {
      i += skipped - 1;
      continue;
    }
    switch (text[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += text[i];
    }
  }
}

void append_script_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '<': case '>': case '&': append_u_escape(out, byte); continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      append_u_escape(out, byte);
    } else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR end a line in older scripts.
      append_u_escape(out, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
      i += 2;
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
}

std::string with_nul_shown(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace korvane::text
