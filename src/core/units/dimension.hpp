// DimVector: the exponents of the nine base dimensions L, M, T, I, O, N, J, A, $.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

struct DimVector {
  static constexpr std::size_t kBaseCount = 9;
  // The base symbols in their fixed order; not configurable.
  static constexpr std::array<std::string_view, kBaseCount> kSymbols = {"L", "M", "T", "I", "O",
                                                                        "N", "J", "A", "$"};

  std::array<std::int8_t, kBaseCount> exponents{};

  // The position of a base symbol (exact, case-sensitive match), if it is one.
  static std::optional<std::size_t> base_index(std::string_view symbol);

  bool is_dimensionless() const;

  // (symbol, exponent) for every non-zero exponent, in base order.
  std::vector<std::pair<std::string_view, std::int8_t>> to_pairs() const;

  // "Dimensionless", or factors such as L·T⁻² joined by middle dots.
  std::string display() const;

  // Product, quotient and integer power; every exponent saturates at -128..127.
  DimVector times(const DimVector& other) const;
  DimVector over(const DimVector& other) const;
  DimVector power(std::int32_t n) const;

  bool operator==(const DimVector&) const = default;
};

}  // namespace korvane
