// write_file_replacing over POSIX files: exclusive creation, a full write, a rename.
#include "core/plotting/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/text/escape.hpp"

namespace korvane::plotting {
namespace {

// Symbolic links followed before the name counts as a loop (the kernel's own limit for
// one lookup).
constexpr int kMaxLinkHops = 40;
// Names tried for the new file before the folder is taken to refuse new files.
constexpr int kMaxTemporaryNames = 100;

// Numbers the new files of this process, so concurrent writers try different names.
std::atomic<std::uint64_t> next_temporary{0};

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Why no new file can be made in `folder` when the kernel itself keeps its entries: the
// reason creating one gives there, whatever the permissions say (they let the superuser
// write). In the process file system (/proc, /proc/self/fdinfo) a new name is missing; in
// the system file system (/sys) it is refused. 0 for any other folder.
int kernel_folder_refusal(const std::string& folder) {
#ifdef __linux__
  struct statfs mounted {};
  if (statfs(folder.c_str(), &mounted) != 0) return 0;
  if (mounted.f_type == PROC_SUPER_MAGIC) return ENOENT;
  if (mounted.f_type == SYSFS_MAGIC) return EACCES;
#else
  (void)folder;
#endif
  return 0;
}

// Why a new file cannot be made beside `target` (links already followed) and renamed to
// it, as the operating system's reason (an errno value); 0 when it can. The names on the
// way must lead somewhere, the folder must exist, be a folder, and be searchable and
// writable, and the name must be one the system allows.
int placement_refusal(const std::string& target) {
  if (target.size() >= PATH_MAX) return ENAMETOOLONG;
  struct stat info {};
  if (lstat(target.c_str(), &info) != 0 && errno != ENOENT) return errno;
  const std::string folder = folder_of(target);
  if (stat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (const int refusal = kernel_folder_refusal(folder); refusal != 0) return refusal;
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  const std::size_t slash = target.rfind('/');
  const std::size_t name_length = slash == std::string::npos ? target.size() : target.size() - slash - 1;
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest > 0 && name_length > static_cast<std::size_t>(longest)) return ENAMETOOLONG;
  return 0;
}

// Whether a rename may put a file at `target` (links already followed): nothing stands
// there, or a regular file does. A folder, a FIFO, a socket or a device node is left alone.
bool replaceable(const std::string& target) {
  struct stat info {};
  return lstat(target.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The name as given, a NUL shown as \0.
KorvaneError write_failure(std::string_view path, std::string_view reason) {
  return KorvaneError::generic(fmt::format("Failed to write {}: {}", text::with_nul_shown(path), reason));
}

KorvaneError write_failure(std::string_view path, int error) {
  return write_failure(path, std::generic_category().message(error));
}

// The entry `name` takes in a process's folder of open descriptors (/proc/<pid>/fd, also
// reached as /dev/fd, /proc/self/fd or /proc/thread-self/fd): its number as written;
// nothing for a name in any other folder or one that is not a number. Such an entry is a link the system makes to
// whatever the descriptor has open (a file, a pipe, a terminal); it names a stream, and
// following it would replace the file behind the stream.
std::optional<std::string> descriptor_entry(const std::string& name) {
#ifdef __linux__
  const std::string folder = folder_of(name);
  struct statfs mounted {};
  if (statfs(folder.c_str(), &mounted) != 0 || mounted.f_type != PROC_SUPER_MAGIC) return std::nullopt;
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr), &std::free);
  if (real == nullptr || !std::string_view(real.get()).ends_with("/fd")) return std::nullopt;
  std::string entry = name.substr(name.rfind('/') + 1);
  // Only a number names a descriptor: "/proc/self/fd/" (the folder itself) and
  // "/proc/self/fd/." are judged as any folder is.
  const bool number = !entry.empty() && std::ranges::all_of(entry, [](char c) { return c >= '0' && c <= '9'; });
  if (!number) return std::nullopt;
  return entry;
#else
  (void)name;
  return std::nullopt;
#endif
}

// The file that `path` names once every symbolic link at the name is followed; a name
// that does not exist (or cannot be read as a link) is its own target. Refused: links
// that go on past kMaxLinkHops (a loop), and a name that is, or leads through links to,
// an entry among a process's open descriptors (/dev/stdout, /dev/fd/1): an open one as
// a stream, a missing one as missing.
Result<std::string> link_target(std::string_view written) {
  std::string path(written);
  for (int hop = 0;; ++hop) {
    struct stat info {};
    const bool found = lstat(path.c_str(), &info) == 0;
    const int lookup = errno;
    if (const std::optional<std::string> descriptor = descriptor_entry(path)) {
      if (!found) return std::unexpected(write_failure(written, lookup));
      return std::unexpected(
          write_failure(written, fmt::format("an open stream (descriptor {}), not a file", *descriptor)));
    }
    if (!found || !S_ISLNK(info.st_mode)) return path;
    if (hop == kMaxLinkHops) return std::unexpected(write_failure(written, ELOOP));
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 256, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(length));
    if (target.empty()) return path;
    path = target.front() == '/' ? target : folder_of(path) + "/" + target;
  }
}

// The file a write to `path` replaces, once the name is checked and its links followed;
// the failure when the name cannot be written to (it only reads the file system).
Result<std::string> replaceable_target(std::string_view path) {
  // The operating system reads a name up to its first NUL: the rest would be dropped.
  if (path.find('\0') != std::string_view::npos) return std::unexpected(write_failure(path, "embedded null byte"));
  // An empty name names no file: the rename to it would fail once the bytes are written.
  if (path.empty()) return std::unexpected(write_failure(path, ENOENT));
  KORVANE_TRY(std::string followed, link_target(path));
  // What stands at the target is judged before its folder: a device such as /dev/null
  // is no file to replace, whoever may write its folder.
  if (!replaceable(followed)) return std::unexpected(write_failure(path, "not a regular file"));
  if (const int refusal = placement_refusal(followed); refusal != 0) {
    return std::unexpected(write_failure(path, refusal));
  }
  return followed;
}

}  // namespace

Result<void> check_file_target(std::string_view path) {
  KORVANE_CHECK(replaceable_target(path));
  return {};
}

Result<void> write_file_replacing(std::string_view path, std::string_view bytes) {
  // Checked again here: the name may have changed since a caller's own check.
  KORVANE_TRY(const std::string target, replaceable_target(path));
  const std::string folder = folder_of(target);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < kMaxTemporaryNames && fd < 0; ++attempt) {
    temporary = fmt::format("{}/.korvane-{}-{}.part", folder, static_cast<long>(getpid()),
                            next_temporary.fetch_add(1, std::memory_order_relaxed));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(write_failure(path, errno));
  }
  if (fd < 0) return std::unexpected(write_failure(path, EEXIST));

  int error = 0;
  if (!write_all(fd, bytes)) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(write_failure(path, error));
  }
  return {};
}

}  // namespace korvane::plotting
