// The binary interface between the interpreter and a native plug-in library: the entry
// symbol, the interface version and the three C records that cross the boundary. The
// layouts are fixed (64-bit little-endian); plug-ins rely on every offset below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::script {

inline constexpr std::uint32_t kPluginAbiVersion = 2;
inline constexpr const char* kPluginEntrySymbol = "kvn_plugin_entry";

// The kinds a PluginValue carries.
enum class PluginTag : std::uint8_t { None = 0, Number = 1, Bool = 2, Quantity = 3, String = 4, Vector = 5 };

extern "C" {

// One value crossing the boundary. `number` is a number, a mean (in the unit that its
// unit text shows) or a truth value; `text` a NUL-terminated text or unit text;
// `items`/`len` the elements of a vector.
struct PluginValue {
  std::uint8_t tag;
  std::uint8_t padding[7];
  double number;
  const char* text;
  const PluginValue* items;
  std::uint64_t len;
};

// A plug-in function: writes the result record from the argument array.
using PluginFunctionPtr = void (*)(PluginValue* result, const PluginValue* args, std::uint64_t count);

struct PluginFunction {
  const char* name;
  PluginFunctionPtr func;
};

// The record `kvn_plugin_entry` fills.
struct PluginExports {
  std::uint32_t abi_version;
  const PluginFunction* functions;
  std::uint64_t count;
};

using PluginEntryPtr = void (*)(PluginExports* exports);

}  // extern "C"

static_assert(sizeof(void*) == 8, "plug-ins are supported on 64-bit platforms only");

static_assert(sizeof(PluginExports) == 24);
static_assert(offsetof(PluginExports, abi_version) == 0);
static_assert(offsetof(PluginExports, functions) == 8);
static_assert(offsetof(PluginExports, count) == 16);

static_assert(sizeof(PluginFunction) == 16);
static_assert(offsetof(PluginFunction, name) == 0);
static_assert(offsetof(PluginFunction, func) == 8);

static_assert(sizeof(PluginValue) == 40);
static_assert(offsetof(PluginValue, tag) == 0);
static_assert(offsetof(PluginValue, number) == 8);
static_assert(offsetof(PluginValue, text) == 16);
static_assert(offsetof(PluginValue, items) == 24);
static_assert(offsetof(PluginValue, len) == 32);

}  // namespace korvane::script
