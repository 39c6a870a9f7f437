// UnitDefinition: the three conversion rules, in plain IEEE arithmetic, one value at a
// time or over a whole run of values.
#include "core/units/unit_definition.hpp"

#include <cmath>
#include <optional>

namespace korvane {

double UnitDefinition::to_base(double value) const {
  switch (converter) {
    case Converter::Linear: return value * first;
    case Converter::Offset: return value * first + second;
    case Converter::Logarithmic: return std::pow(10.0, value / first) * second;
  }
  return value;
}

double UnitDefinition::from_base(double base) const {
  switch (converter) {
    case Converter::Linear: return base / first;
    case Converter::Offset: return (base - second) / first;
    case Converter::Logarithmic: return first * std::log10(base / second);
  }
  return base;
}

namespace {

// The rules as inlinable steps, with the operations of `to_base` and `from_base` in
// their order.
struct LinearTo {
  double scale;
  double operator()(double x) const { return x * scale; }
};
struct OffsetTo {
  double scale, offset;
  double operator()(double x) const { return x * scale + offset; }
};
struct LogarithmicTo {
  double factor, reference;
  double operator()(double x) const { return std::pow(10.0, x / factor) * reference; }
};
struct LinearFrom {
  double scale;
  double operator()(double b) const { return b / scale; }
};
struct OffsetFrom {
  double scale, offset;
  double operator()(double b) const { return (b - offset) / scale; }
};
// A division by a scale whose reciprocal is exact, as a multiplication by that
// reciprocal: the same real number rounded once, so the same bits, in a loop that
// vectorises like an addition instead of waiting on the divider.
struct LinearFromReciprocal {
  double reciprocal;
  double operator()(double b) const { return b * reciprocal; }
};
struct OffsetFromReciprocal {
  double reciprocal, offset;
  double operator()(double b) const { return (b - offset) * reciprocal; }
};
struct LogarithmicFrom {
  double factor, reference;
  double operator()(double b) const { return factor * std::log10(b / reference); }
};

template <class To, class From>
[[gnu::always_inline]] inline void convert_loop(std::span<double> values, To to, From from) {
  double* const data = values.data();
  const std::size_t n = values.size();
  for (std::size_t i = 0; i < n; ++i) data[i] = from(to(data[i]));
}

// 1 / scale when scale is a power of two (of either sign) whose reciprocal is a normal
// number, so exact; nothing otherwise (2^1023, whose reciprocal is subnormal, keeps the
// division).
std::optional<double> exact_reciprocal(double scale) {
  int exponent = 0;
  if (!std::isfinite(scale) || std::fabs(std::frexp(scale, &exponent)) != 0.5) return std::nullopt;
  const double reciprocal = 1.0 / scale;
  if (!std::isnormal(reciprocal)) return std::nullopt;
  return reciprocal;
}

template <class To>
[[gnu::always_inline]] inline void convert_from(std::span<double> values, To to, const UnitDefinition& dst) {
  const std::optional<double> reciprocal = dst.converter == UnitDefinition::Converter::Logarithmic
                                               ? std::nullopt
                                               : exact_reciprocal(dst.first);
  switch (dst.converter) {
    case UnitDefinition::Converter::Linear:
      if (reciprocal) return convert_loop(values, to, LinearFromReciprocal{*reciprocal});
      return convert_loop(values, to, LinearFrom{dst.first});
    case UnitDefinition::Converter::Offset:
      if (reciprocal) return convert_loop(values, to, OffsetFromReciprocal{*reciprocal, dst.second});
      return convert_loop(values, to, OffsetFrom{dst.first, dst.second});
    case UnitDefinition::Converter::Logarithmic:
      return convert_loop(values, to, LogarithmicFrom{dst.first, dst.second});
  }
}

// Wider vectors where the processor has them; the operations, and so the bits, are the
// same in every copy.
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define KORVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef KORVANE_VECTOR_CLONES
#define KORVANE_VECTOR_CLONES
#endif

}  // namespace

KORVANE_VECTOR_CLONES void convert_in_place(std::span<double> values, const UnitDefinition& src, const UnitDefinition& dst) {
  switch (src.converter) {
    case UnitDefinition::Converter::Linear: return convert_from(values, LinearTo{src.first}, dst);
    case UnitDefinition::Converter::Offset: return convert_from(values, OffsetTo{src.first, src.second}, dst);
    case UnitDefinition::Converter::Logarithmic:
      return convert_from(values, LogarithmicTo{src.first, src.second}, dst);
  }
}

}  // namespace korvane
