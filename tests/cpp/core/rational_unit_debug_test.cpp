// The debug text of a unit: every field by name, in declared order.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "core/units/rational.hpp"

namespace korvane {
namespace {

// A default-constructed unit is expected to print every field even when empty or absent: no
// dimension entries, scale 1.0, offset 0.0, id 0 and display_name as None.
TEST(RationalUnitDebug, DimensionlessUnit) {
  EXPECT_EQ(RationalUnit().debug(),
            "RationalUnit { dimensions: [], scale: 1.0, offset: 0.0, id: 0, display_name: None }");
}

TEST(RationalUnitDebug, EveryFieldInDeclaredOrder) {
  RationalUnit velocity = RationalUnit::new_from_dimensions({{"m", {1, 1}}, {"s", {-1, 1}}});
  // Doubled braces are fmt escapes for literal braces. The id is a digest, so it is read back from
  // the unit and only its place in the text is checked.
  EXPECT_EQ(velocity.debug(), fmt::format("RationalUnit {{ dimensions: [(\"m\", (1, 1)), (\"s\", (-1, 1))], scale: 1.0, "
                                          "offset: 0.0, id: {}, display_name: None }}",
                                          velocity.id()));

  RationalUnit celsius = RationalUnit::base("K");
  celsius.set_offset(273.15);
  celsius.set_scale(1e-5);
  celsius.set_display_name("\u00b0C \"x\"");
  // The quotes in the name come out backslash-escaped inside Some("..."), the degree sign is kept
  // as it is, and the scale 1e-5 is expected in exponent form.
  EXPECT_EQ(celsius.debug(), fmt::format("RationalUnit {{ dimensions: [(\"K\", (1, 1))], scale: 1e-5, offset: 273.15, "
                                         "id: {}, display_name: Some(\"\u00b0C \\\"x\\\"\") }}",
                                         celsius.id()));
}

TEST(RationalUnitDebug, FractionalExponentsAndUnsignedId) {
  const RationalUnit root = RationalUnit::new_from_dimensions({{"m", {1, 2}}});
  const std::string text = root.debug();
  EXPECT_NE(text.find("[(\"m\", (1, 2))]"), std::string::npos) << text;
  EXPECT_NE(text.find(fmt::format("id: {}, ", root.id())), std::string::npos) << text;
  // An id past the largest int64 has its top bit set, so the earlier search for it proves the id
  // is printed unsigned.
  EXPECT_GT(root.id(), std::uint64_t{std::numeric_limits<std::int64_t>::max()}) << "want an id past 2^63 here";
}

}  // namespace
}  // namespace korvane
