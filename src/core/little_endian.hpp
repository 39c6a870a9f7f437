// Writing fixed-width values in little-endian order, as the binary export formats (STL,
// glTF buffers, Arrow streams) store them: appended to a byte string, or through a
// cursor over room made beforehand.
#pragma once

#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

namespace korvane {

static_assert(std::endian::native == std::endian::little, "values are written as they are stored");

template <class T>
  requires std::is_trivially_copyable_v<T>
void append_little_endian(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

// Writes values one after the other from `at`; the caller has made the room.
class LittleEndianCursor {
 public:
  explicit LittleEndianCursor(char* at) : at_(at) {}
  template <class T>
    requires std::is_trivially_copyable_v<T>
  void put(T value) {
    std::memcpy(at_, &value, sizeof value);
    at_ += sizeof value;
  }
  char* position() const { return at_; }

 private:
  char* at_;
};

}  // namespace korvane
