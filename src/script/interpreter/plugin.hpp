// Native plug-ins: loading a library (`load_plugin_file`), wrapping its functions as
// NativeFn, converting values across the boundary (`ValueArena`, `from_plugin_value`) and
// the cache of loaded libraries (`PluginState`) that an interpreter shares with its copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "script/interpreter/native_fn.hpp"
#include "script/interpreter/plugin_abi.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

// Numbers the temporary copies of plug-in libraries, process-wide; only grows.
extern std::atomic<std::uint64_t> TEMP_COPY_COUNTER;

// A file's modification time.
struct FileTime {
  std::int64_t seconds = 0;       // since the epoch
  std::uint32_t nanoseconds = 0;  // within the second
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

// An open library (dlopen with lazy binding and local symbols), closed with its last owner.
// Every plug-in NativeFn holds a share, so no call reaches a closed library.
class LibraryHandle {
 public:
  explicit LibraryHandle(void* handle) : handle_(handle) {}
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;
  ~LibraryHandle();
  // The address of `symbol`, or the loader's error text.
  Result<void*> symbol(const char* name) const;

 private:
  void* handle_;
};

// What `load_plugin_file` gives: the open library, its functions in table order (a name
// listed twice stays twice) and the number of the temporary copy it was loaded from.
struct PluginLibrary {
  std::shared_ptr<LibraryHandle> library;
  std::vector<std::pair<std::string, NativeFn>> functions;
  std::uint64_t copy_number = 0;
};

// One loaded library as the plug-in state caches it.
struct LoadedPlugin {
  std::map<std::string, NativeFn, std::less<>> functions;
  std::shared_ptr<LibraryHandle> library;
  FileTime modified;
  std::uint64_t copy_number = 0;
};

// Loaded libraries by file path.
struct PluginState {
  std::map<std::string, LoadedPlugin, std::less<>> libraries;
};

// Copies the library at `path` (modified at `modified`) into this process's private
// temporary folder, opens the copy, removes it, and reads the function table through
// `kvn_plugin_entry`.
Result<PluginLibrary> load_plugin_file(const std::filesystem::path& path, FileTime modified);

// The modification time of `path` as the plug-in cache compares it.
FileTime file_time_of(const std::filesystem::file_time_type& time);

// Everything the interpreter hands to one plug-in call: the C strings and the element
// arrays of its argument records. Addresses stay valid while the arena lives.
class ValueArena {
 public:
  // The record for `value`; vectors element by element. Kinds without a record and texts
  // holding a NUL byte fail.
  Result<PluginValue> push(const KvnValue& value);
  // `text` as a NUL-terminated string owned by the arena; a NUL inside fails.
  Result<const char*> intern(std::string_view text);

 private:
  Result<PluginValue> push_at(const KvnValue& value, std::size_t depth);
  std::deque<std::string> texts_;
  std::deque<std::vector<PluginValue>> arrays_;
};

// The value of a result record written by plug-in function `function` (named in the
// messages about records outside the interface).
Result<KvnValue> from_plugin_value(const PluginValue& value, std::string_view function = "?");

// A text a plug-in wrote: up to its NUL byte, each invalid UTF-8 sequence replaced by U+FFFD.
std::string plugin_text(const char* text);

// Records nest at most this deep, in both directions.
inline constexpr std::size_t kMaxPluginNesting = 256;

}  // namespace korvane::script
