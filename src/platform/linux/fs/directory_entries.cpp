// SPDX-License-Identifier: MIT
#include "platform/linux/fs/directory_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>

namespace kestrel::platform {
namespace {

// The kernel's linux_dirent64, which glibc does not declare.
struct KernelDirent {
  ino64_t ino;
  off64_t offset;
  // Size of the whole record, padding included: the step from one record to the next, not the
  // length of the name.
  unsigned short length;
  unsigned char type;
  char name[];
};

// The kernel's own type byte answers without a further call; only DT_UNKNOWN, which some file
// systems give for every entry, costs an fstatat.
ReadResult<EntryType> TypeOfEntry(int dirFd, const KernelDirent& entry) {
  switch (entry.type) {
    case DT_DIR:
      return EntryType::kDirectory;
    case DT_REG:
      return EntryType::kRegular;
    case DT_LNK:
      return EntryType::kLink;
    case DT_UNKNOWN:
      break;
    default:
      return EntryType::kOther;
  }
  struct stat st;
  if (fstatat(dirFd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone since it was listed: it is something, but nothing to read.
    if (IsAbsence(errno)) return EntryType::kOther;
    return ReadResult<EntryType>::Failed(errno);
  }
  return TypeOf(st.st_mode);
}

std::atomic<std::size_t> directoryEntryBound = kMaxDirectoryEntries;

}  // namespace

std::size_t DirectoryEntryBound() { return directoryEntryBound.load(std::memory_order_relaxed); }

void SetDirectoryEntryBound(std::size_t bound) { directoryEntryBound = bound; }

EntryType TypeOf(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  if (S_ISREG(mode)) return EntryType::kRegular;
  if (S_ISLNK(mode)) return EntryType::kLink;
  return EntryType::kOther;
}

ReadResult<EntryType> TypeAt(int dirFd, const char* name) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
    return ReadResult<EntryType>::Failed(errno);
  }
  return TypeOf(st.st_mode);
}

// Reading moves the descriptor's own offset to the end, so a second call on the same `fd` lists
// nothing unless it is rewound first.
ReadResult<std::vector<DirectoryEntry>> ListEntries(int fd) {
  using Listing = ReadResult<std::vector<DirectoryEntry>>;
  // getdents64 itself: a directory stream would allocate its buffer and
  // make three calls more for every listing.
  alignas(KernelDirent) char buffer[8192];
  // Read once, so that one listing keeps to one bound even if another thread sets a new one
  // meanwhile.
  const std::size_t bound = DirectoryEntryBound();
  std::vector<DirectoryEntry> entries;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Listing::Failed(errno);
    if (n == 0) break;
    // One call fills the buffer with many records of differing length: with records of 24 and 32
    // bytes, `at` goes 0, 24, 56 and stops at n = 56.
    for (long at = 0; at < n;) {
      const auto& entry = *reinterpret_cast<const KernelDirent*>(buffer + at);
      at += entry.length;
      const std::string_view name = entry.name;
      if (name == "." || name == "..") continue;
      // Tested before the push and after the dot names are skipped: with a bound of 2, two entries
      // pass and a third fails the listing.
      if (entries.size() == bound) return Listing::Failed(EOVERFLOW);
      const auto type = TypeOfEntry(fd, entry);
      if (!type) return Listing::Like(type);
      entries.push_back({std::string(name), *type});
    }
  }
  // Names compare byte by byte, not by number: "card10" comes before "card2".
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

}  // namespace kestrel::platform
