// How much of the calling thread's stack is left: the one check that every deep
// recursion (the parser, the evaluator, the symbolic walks) makes before it goes a
// level deeper, so small stacks and pool workers fail in order instead of overflowing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::thread {

// Bytes a recursion keeps free below its deepest level unless it asks for more.
inline constexpr std::size_t kDefaultStackReserve = 64 * 1024;

namespace detail {
// The floor this thread read, or kFloorUnread before it asked (a constant start, so
// the check costs no initialisation guard).
inline constexpr std::uintptr_t kFloorUnread = 1;
inline thread_local std::uintptr_t cached_floor = kFloorUnread;
// Asks the system for the calling thread's floor.
std::uintptr_t read_stack_floor();
}  // namespace detail

// The lowest usable address of the calling thread's stack, or 0 when the system does
// not tell. Asked once per thread: on the main thread the answer costs a file read.
inline std::uintptr_t stack_floor() {
  std::uintptr_t floor = detail::cached_floor;
  if (floor == detail::kFloorUnread) [[unlikely]] {
    floor = detail::read_stack_floor();
    detail::cached_floor = floor;
  }
  return floor;
}

// Whether more than `reserve` bytes of the calling thread's stack, whose floor is `floor`
// (as stack_floor gives it), are left below the caller.
inline bool stack_left_above(std::uintptr_t floor, std::size_t reserve) {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return floor == 0 || here > floor + reserve;
}

// Whether more than `reserve` bytes of the calling thread's stack are left below the
// caller (true when the system does not tell where the stack ends).
inline bool stack_left(std::size_t reserve = kDefaultStackReserve) { return stack_left_above(stack_floor(), reserve); }

}  // namespace korvane::thread
