// Number forms of the mesh exports over {fmt} and std::to_chars.
#include "core/plotting/number_forms.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <system_error>

#include "core/error.hpp"

namespace korvane::plotting {
namespace {

// Writes "NaN", "inf" or "-inf" for a value that is not finite; false otherwise.
bool append_special(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    return false;
  }
  return true;
}

bool append_script_special(std::string& out, double value) {
  if (std::isnan(value)) {
    out += kScriptNaN;
  } else if (std::isinf(value)) {
    if (value < 0) out += '-';
    out += kScriptInfinity;
  } else {
    return false;
  }
  return true;
}

// The shortest round-trip digits of a finite value: "d.ddde±XX" from std::to_chars,
// taken apart into the sign, the significant digits and the decimal exponent of the
// first digit.
struct Shortest {
  bool negative = false;
  char digits[32] = {};
  int count = 0;
  int exponent = 0;
};

template <class Float>
Shortest shortest(Float value) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  if (ec != std::errc{}) throw InternalFault("to_chars failed on a finite value");
  Shortest s;
  const char* p = text;
  if (*p == '-') {
    s.negative = true;
    ++p;
  }
  for (; p != end && *p != 'e'; ++p)
    if (*p != '.') s.digits[s.count++] = *p;
  if (p == end) throw InternalFault("to_chars gave no exponent");
  ++p;
  const bool negative_exponent = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int exponent = 0;
  std::from_chars(p, end, exponent);
  s.exponent = negative_exponent ? -exponent : exponent;
  return s;
}

// Positional notation of shortest digits; `min_fraction` digits after the point at
// least (0: no point for whole numbers).
void append_positional(std::string& out, const Shortest& s, int min_fraction) {
  if (s.negative) out += '-';
  const std::string_view digits(s.digits, static_cast<std::size_t>(s.count));
  if (s.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-s.exponent - 1), '0');
    out += digits;
    return;
  }
  const auto whole = static_cast<std::size_t>(s.exponent) + 1;
  if (whole >= digits.size()) {
    out += digits;
    out.append(whole - digits.size(), '0');
    if (min_fraction > 0) {
      out += '.';
      out.append(static_cast<std::size_t>(min_fraction), '0');
    }
    return;
  }
  out += digits.substr(0, whole);
  out += '.';
  out += digits.substr(whole);
}

}  // namespace

void append_fixed(std::string& out, double value, int decimals) {
  if (append_special(out, value)) return;
  char text[512];  // the largest double has 309 digits before the point
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) throw InternalFault("to_chars: fixed-point text too long");
  out.append(text, end);
}

namespace {

// One digit, the point, `decimals` digits, "e" and the exponent without plus sign or
// leading zeros.
void append_scientific(std::string& out, double value, int decimals) {
  if (append_special(out, value)) return;
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, decimals);
  if (ec != std::errc{}) throw InternalFault("to_chars: scientific text too long");
  const std::string_view formatted(text, static_cast<std::size_t>(end - text));
  const std::size_t e = formatted.find('e');
  out += formatted.substr(0, e + 1);
  std::string_view exponent = formatted.substr(e + 1);
  if (exponent.front() == '-') out += '-';
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
}

}  // namespace

void append_e6(std::string& out, double value) { append_scientific(out, value, 6); }

void append_e3(std::string& out, double value) { append_scientific(out, value, 3); }

void append_whole(std::string& out, double value) {
  if (append_special(out, value)) return;
  // Fixed point with no decimals rounds the exact value, ties to even; a value that
  // rounds to zero is written without its sign.
  const double rounded = std::nearbyint(value);
  append_fixed(out, rounded == 0 ? 0.0 : rounded, 0);
}

void append_plain(std::string& out, double value) {
  if (append_script_special(out, value)) return;
  if (value == 0) {
    out += std::signbit(value) ? "-0" : "0";
    return;
  }
  append_positional(out, shortest(value), 0);
}

void append_f32_item(std::string& out, float value) {
  if (append_script_special(out, value)) return;
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  const Shortest s = shortest(value);
  const float magnitude = std::fabs(value);
  if (magnitude < 1e16f && magnitude >= 1e-4f) {
    append_positional(out, s, 1);
    return;
  }
  if (s.negative) out += '-';
  out += s.digits[0];
  if (s.count > 1) {
    out += '.';
    out.append(s.digits + 1, static_cast<std::size_t>(s.count - 1));
  }
  fmt::format_to(std::back_inserter(out), "e{}", s.exponent);
}

unsigned color_byte(double component) {
  const double scaled = component * 255.0;
  if (!(scaled > 0)) return 0;
  if (scaled >= 255) return 255;
  return static_cast<unsigned>(scaled);
}

}  // namespace korvane::plotting
