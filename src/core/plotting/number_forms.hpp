// The number forms of the mesh files, the viewer page and the plot documents:
// fixed-point and scientific decimals with a set number of digits, whole numbers,
// shortest round-trip texts of 64- and 32-bit floats. Each appends to a text.
#pragma once

#include <string>

namespace korvane::plotting {

// Fixed point with exactly `decimals` digits after the point, rounded to nearest from
// the exact binary value (ties to even); the sign of a negative value that rounds to
// zero is kept. "NaN", "inf", "-inf" for the special values (F6, F4, F3, F2).
void append_fixed(std::string& out, double value, int decimals);

// One digit, the point, exactly six digits, "e" and the exponent without plus sign or
// leading zeros: 1.500000e-3, 1.234560e5, 0.000000e0 (E6).
void append_e6(std::string& out, double value);

// The same with exactly three digits after the point: 2.500e0, 1.000e-3, -4.210e2
// (the plot labels). "NaN", "inf", "-inf" for the special values.
void append_e3(std::string& out, double value);

// The value rounded to a whole number, ties to even, without a point: 51.43 gives 51,
// 2.5 gives 2, -0.4 gives 0 (no negative zero). "NaN", "inf", "-inf" for the special
// values.
void append_whole(std::string& out, double value);

// How the page script spells the special values.
inline constexpr const char* kScriptNaN = "NaN";
inline constexpr const char* kScriptInfinity = "Infinity";

// The shortest decimal that reads back as the same double, in positional notation
// without exponent and without a point when whole (1, 0.5, 1e21 written out). For the
// page script: NaN, Infinity, -Infinity.
void append_plain(std::string& out, double value);

// The shortest decimal that reads back as the same 32-bit float: positional with at
// least one digit after the point (1.0, 0.9387913), or exponent form when the magnitude
// is at least 1e16 or below 1e-4 and not zero (1e-5, 2.5e16). For the page script:
// NaN, Infinity, -Infinity.
void append_f32_item(std::string& out, float value);

// A colour component in [0, 1] as a PLY byte: c * 255 clamped to [0, 255] and truncated
// towards zero; NaN gives 0.
unsigned color_byte(double component);

}  // namespace korvane::plotting
