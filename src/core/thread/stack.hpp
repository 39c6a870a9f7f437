// How much of the calling thread's stack is left: the one check that every deep
// recursion (the parser, the evaluator, the symbolic walks) makes before it goes a
// level deeper, so small stacks and pool workers fail in order instead of overflowing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::thread {

// Bytes a recursion keeps free below its deepest level unless it asks for more.
inline constexpr std::size_t kDefaultStackReserve = 64 * 1024;

// The lowest usable address of the calling thread's stack, or 0 when the system does
// not tell. Asked once per thread: on the main thread the answer costs a file read.
std::uintptr_t stack_floor();

// Whether more than `reserve` bytes of the calling thread's stack are left below the
// caller (true when the system does not tell where the stack ends).
bool stack_left(std::size_t reserve = kDefaultStackReserve);

}  // namespace korvane::thread
