// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_FS_DIRECTORY_ENTRIES_H
#define KESTREL_PLATFORM_LINUX_FS_DIRECTORY_ENTRIES_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/linux/fs/read_result.h"

namespace kestrel::platform {

// A directory with more entries than this cannot be listed: a listing cut
// in the file system's order would be no listing at all.
inline constexpr std::size_t kMaxDirectoryEntries = 65536;
// The bound in force: kMaxDirectoryEntries unless a test set another, so
// that a folder over it needs no 65,537 files.
std::size_t DirectoryEntryBound();
void SetDirectoryEntryBound(std::size_t bound);

// What a directory entry is in itself (a link is not followed to say it).
enum class EntryType { kDirectory, kRegular, kLink, kOther };

struct DirectoryEntry {
  std::string name;
  EntryType type;
};

EntryType TypeOf(mode_t mode);
// What `name` in `dirFd` is in itself; failed (errno) when it cannot be looked at.
ReadResult<EntryType> TypeAt(int dirFd, const char* name);
// The entries of the directory open for reading as `fd` (without "." and
// ".."), in ascending name order; failed (EOVERFLOW) when it holds more than
// DirectoryEntryBound().
ReadResult<std::vector<DirectoryEntry>> ListEntries(int fd);

}  // namespace kestrel::platform

#endif
