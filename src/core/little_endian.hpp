// Appending fixed-width values to a byte string in little-endian order, as the binary
// export formats (STL, glTF buffers, Arrow streams) store them.
#pragma once

#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

namespace korvane {

static_assert(std::endian::native == std::endian::little, "values are appended as they are stored");

template <class T>
  requires std::is_trivially_copyable_v<T>
void append_little_endian(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

}  // namespace korvane
