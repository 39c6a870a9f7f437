// ASCII lower-casing: the case folding of words the system compares without regard to
// case (setting values, mode names, keywords). Bytes outside A-Z pass unchanged, so
// UTF-8 text stays intact.
#pragma once

#include <string>
#include <string_view>

namespace korvane::text {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace korvane::text
