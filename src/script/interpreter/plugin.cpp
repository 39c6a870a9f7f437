// Loading native plug-in libraries: a private temporary copy of the file, opened with
// the dynamic loader, entered through `kvn_plugin_entry`, and its table wrapped as
// NativeFn values that keep the library open.
#include "script/interpreter/plugin.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/text/unicode.hpp"
#include "core/thread/fork_guard.hpp"

namespace korvane::script {

std::atomic<std::uint64_t> TEMP_COPY_COUNTER{0};

namespace {

constexpr int kLoadAttempts = 21;
constexpr auto kRetryPause = std::chrono::milliseconds(25);
// Counts written by a plug-in are not trusted for allocation up front.
constexpr std::uint64_t kReserveLimit = 4096;

std::string os_error_text(int error) { return std::system_category().message(error); }

// This process's folder for library copies: made on first use with mkdtemp (mode 0700)
// in the system's temporary folder, removed with everything in it at exit (by the process
// that made it, not by a forked child that exits).
std::mutex& private_folder_mutex();

class PrivateFolder {
 public:
  PrivateFolder() { thread::hold_across_fork<private_folder_mutex>(); }
  ~PrivateFolder() {
    if (path_ && owner_ == getpid()) {
      std::error_code ignored;
      std::filesystem::remove_all(*path_, ignored);
    }
  }
  Result<std::filesystem::path> get() {
    const std::lock_guard lock(mutex_);
    if (path_) return *path_;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return std::unexpected(KorvaneError::generic(error.message()));
    std::string pattern = (base / "kvn_plugins_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return std::unexpected(KorvaneError::generic(os_error_text(errno)));
    path_ = pattern;
    owner_ = getpid();
    return *path_;
  }

 private:
  friend std::mutex& private_folder_mutex();
  std::mutex mutex_;
  std::optional<std::filesystem::path> path_;
  pid_t owner_ = 0;
};

PrivateFolder& private_folder() {
  static PrivateFolder folder;
  return folder;
}

std::mutex& private_folder_mutex() { return private_folder().mutex_; }

// The stem of the library's file name, or "plugin" when there is none or it is not UTF-8.
std::string copy_stem(const std::filesystem::path& path) {
  const std::string stem = path.filename().empty() ? std::string() : path.stem().string();
  if (stem.empty()) return "plugin";
  std::size_t pos = 0;
  while (pos < stem.size()) {
    if (unicode::next_code_point(stem, pos) == unicode::kReplacement) return "plugin";
  }
  return stem;
}

std::uint64_t whole_nanoseconds(FileTime time) {
  if (time.seconds < 0) return 0;
  return static_cast<std::uint64_t>(time.seconds) * 1'000'000'000ULL + time.nanoseconds;
}

// One attempt to copy `from` to the new file `to` (never following or reusing an
// existing name); 0 or the OS error number. A partial copy is removed.
int copy_once(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (out < 0) {
    const int error = errno;
    close(in);
    return error;
  }
  int error = 0;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      done += wrote;
    }
    if (error != 0) break;
  }
  if (close(out) != 0 && error == 0) error = errno;
  close(in);
  if (error != 0) unlink(to.c_str());
  return error;
}

// Calls one plug-in function: arguments through a fresh arena, the result record zeroed
// first so that an unwritten one reads as None.
class PluginNative final : public NativeCallable {
 public:
  PluginNative(std::shared_ptr<LibraryHandle> library, PluginFunctionPtr function, std::string name)
      : library_(std::move(library)), function_(function), name_(std::move(name)) {}

  Result<KvnValue> call(std::span<const KvnValue> args) const override {
    ValueArena arena;
    std::vector<PluginValue> records;
    records.reserve(args.size());
    for (const KvnValue& arg : args) {
      KORVANE_TRY(const PluginValue record, arena.push(arg));
      records.push_back(record);
    }
    PluginValue result{};
    function_(&result, records.empty() ? nullptr : records.data(), records.size());
    return from_plugin_value(result, name_);
  }

 private:
  std::shared_ptr<LibraryHandle> library_;
  PluginFunctionPtr function_;
  std::string name_;
};

Result<std::shared_ptr<LibraryHandle>> open_copy(const std::filesystem::path& copy) {
  std::string error;
  for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRetryPause);
    if (void* handle = dlopen(copy.c_str(), RTLD_LAZY | RTLD_LOCAL)) return std::make_shared<LibraryHandle>(handle);
    const char* text = dlerror();
    error = text != nullptr ? text : "the dynamic loader failed without saying why";
  }
  return std::unexpected(KorvaneError::generic(std::move(error)));
}

}  // namespace

LibraryHandle::~LibraryHandle() {
  if (handle_ != nullptr) dlclose(handle_);
}

Result<void*> LibraryHandle::symbol(const char* name) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (address != nullptr) return address;
  const char* text = dlerror();
  return std::unexpected(KorvaneError::generic(text != nullptr ? text : fmt::format("{}: symbol is null", name)));
}

FileTime file_time_of(const std::filesystem::file_time_type& time) {
  const auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  std::int64_t seconds = nanos / 1'000'000'000;
  std::int64_t rest = nanos % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    --seconds;
  }
  return FileTime{seconds, static_cast<std::uint32_t>(rest)};
}

Result<PluginLibrary> load_plugin_file(const std::filesystem::path& path, FileTime modified) {
  const std::uint64_t copy_number = TEMP_COPY_COUNTER.fetch_add(1);
  KORVANE_TRY(const std::filesystem::path folder, private_folder().get());
  const std::filesystem::path copy =
      folder / fmt::format("kvn_plugin_{}_{}_{}_{}.{}", copy_stem(path), whole_nanoseconds(modified),
                           static_cast<long>(getpid()), copy_number, "dylib");

  int copy_error = 0;
  for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRetryPause);
    copy_error = copy_once(path, copy);
    if (copy_error == 0) break;
  }
  if (copy_error != 0) return std::unexpected(KorvaneError::generic(os_error_text(copy_error)));

  Result<std::shared_ptr<LibraryHandle>> opened = open_copy(copy);
  unlink(copy.c_str());  // the loader holds the mapping; the name is no longer needed
  if (!opened) return std::unexpected(std::move(opened).error());
  std::shared_ptr<LibraryHandle> library = std::move(*opened);

  Result<void*> entry_address = library->symbol(kPluginEntrySymbol);
  if (!entry_address) {
    return std::unexpected(KorvaneError::generic(fmt::format("missing kvn_plugin_entry: {}", entry_address.error().display())));
  }
  PluginExports exports{};
  reinterpret_cast<PluginEntryPtr>(*entry_address)(&exports);
  if (exports.abi_version != kPluginAbiVersion) {
    return std::unexpected(KorvaneError::generic(fmt::format("ABI version mismatch: plugin is v{}, interpreter expects v{}",
                                                             exports.abi_version, kPluginAbiVersion)));
  }
  if (exports.count > 0 && exports.functions == nullptr) {
    return std::unexpected(KorvaneError::generic(
        fmt::format("plugin function table is null but lists {} functions", exports.count)));
  }

  PluginLibrary loaded{library, {}, copy_number};
  loaded.functions.reserve(std::min<std::uint64_t>(exports.count, kReserveLimit));
  for (std::uint64_t i = 0; i < exports.count; ++i) {
    const PluginFunction& record = exports.functions[i];
    if (record.name == nullptr || record.func == nullptr) {
      return std::unexpected(KorvaneError::generic(
          fmt::format("plugin function table entry {} has a null {}", i, record.name == nullptr ? "name" : "function")));
    }
    std::string name = plugin_text(record.name);
    NativeFn function = std::make_shared<const PluginNative>(library, record.func, name);
    loaded.functions.emplace_back(std::move(name), std::move(function));
  }
  return loaded;
}

}  // namespace korvane::script
