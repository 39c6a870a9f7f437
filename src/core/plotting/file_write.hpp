// Writing an export file whole or not at all: the bytes go to a new file beside the
// target, which then replaces the target in one rename.
#pragma once

#include <string_view>

#include "core/error.hpp"

namespace korvane::plotting {

// Writes `bytes` to `path` (relative to the working folder unless absolute), creating
// or replacing the file. A symbolic link at `path` is followed to the file it names,
// which is the one replaced; only a missing name or a regular file is ever replaced.
// The bytes are first written to a file created exclusively in the target's folder
// (mode 0666 before the umask) and renamed over the target once complete, so a reader
// or a concurrent writer never sees part of a file. On failure that file is removed and
// the error is Generic "Failed to write {path}: {reason}" with the operating system's
// reason, or "not a regular file" (anything else stands at the target), "an open stream
// (descriptor {n}), not a file" (`path` is, or links to, an entry among a process's open
// descriptors, such as /dev/stdout, /dev/fd/{n} or /proc/self/fd/{n}, whatever the
// descriptor has open), "Too many levels of symbolic links" (the links at `path` go
// round) or "embedded null byte" (a NUL in `path`, shown as \0); in those four cases
// nothing is created.
Result<void> write_file_replacing(std::string_view path, std::string_view bytes);

// The failure write_file_replacing would give before writing anything: a NUL in `path`,
// an empty name, an open stream or a missing descriptor, links that go round, a name longer than the system allows, a folder
// that is missing, is no folder, or cannot be searched or written (each with the
// operating system's reason; a folder whose entries the kernel keeps takes no new file
// whatever its permissions: "No such file or directory" in /proc, "Permission denied" in
// /sys), or something other than a regular file at the target
// (judged before the folder); nothing otherwise. It only reads the file system, so a
// caller can refuse a name before making the bytes (write_file_replacing checks again
// at the write).
Result<void> check_file_target(std::string_view path);

}  // namespace korvane::plotting
