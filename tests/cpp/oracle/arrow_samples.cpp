// Writes sample Arrow streams of quantities into a folder, one file per case, for
// check_arrow_samples.py to read back with pyarrow.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/serialization/quantities_arrow.hpp"

namespace {

using korvane::QuantityRow;
using korvane::RationalUnit;

// Copies a base unit and sets its scale and display name. km and kilometre share dimension and
// scale but differ only in name.
RationalUnit named(RationalUnit unit, const char* name, double scale) {
  unit.set_scale(scale);
  unit.set_display_name(name);
  return unit;
}

// On a serialisation failure it prints the error and writes no file. Otherwise it writes the raw
// stream bytes and reports whether the file stream stayed good.
bool write(const std::string& folder, const std::string& name, const std::vector<QuantityRow>& rows) {
  const auto stream = korvane::quantities_to_arrow(rows);
  if (!stream) {
    std::cerr << name << ": " << stream.error().display() << "\n";
    return false;
  }
  std::ofstream out(folder + "/" + name + ".arrows", std::ios::binary);
  out.write(stream->data(), static_cast<std::streamsize>(stream->size()));
  return static_cast<bool>(out);
}

}  // namespace

// Exits with 2 on wrong usage, 1 if any sample failed, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: korvane_arrow_samples FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  const RationalUnit m = RationalUnit::base("m"), s = RationalUnit::base("s"), one;
  const RationalUnit km = named(RationalUnit::base("m"), "km", 1000.0);
  const RationalUnit kilometre = named(RationalUnit::base("m"), "kilometre", 1000.0);
  std::vector<RationalUnit> many;
  // Since 37 and 50 share no factor, (i·37) mod 50 takes each value from 0 to 49 once, so all
  // fifty names appear in a shuffled order.
  for (int i = 0; i < 50; ++i) many.push_back(RationalUnit::base("u" + std::to_string((i * 37) % 50)));
  std::vector<QuantityRow> fifty;
  // The rows point into many, which is not resized afterwards, so the pointers stay valid.
  for (int i = 0; i < 50; ++i) fifty.push_back({i * 0.5, 0.125, &many[static_cast<std::size_t>(i)]});

  bool ok = write(folder, "three", {{1.5, 0.1, &m}, {2.0, 0.0, &s}, {-3.0, 0.25, &m}});
  // Calling write before && ok means every sample is still written after an earlier failure.
  ok = write(folder, "km", {{1.0, 0.5, &km}, {2.0, 0.0, &kilometre}}) && ok;
  ok = write(folder, "dimensionless", {{4.0, 0.0, &one}}) && ok;
  ok = write(folder, "empty", {}) && ok;
  ok = write(folder, "fifty", fifty) && ok;
  return ok ? 0 : 1;
}
