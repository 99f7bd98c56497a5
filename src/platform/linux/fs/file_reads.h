// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_FS_FILE_READS_H
#define KESTREL_PLATFORM_LINUX_FS_FILE_READS_H

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/fs/directory_entries.h"
#include "platform/linux/fs/open_observer.h"
#include "platform/linux/fs/read_result.h"
#include "platform/linux/fs/unique_fd.h"

namespace kestrel::platform {

// A file is read up to this size and no further: sysfs files do not say how
// long they are, and a file in a hand-made tree may never end.
inline constexpr std::size_t kMaxFileBytes = 64 * 1024;

// Never blocks on a pipe, never makes a terminal the controlling one.
inline constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
// A directory as a path: nothing in it is read by opening it.
inline constexpr int kPathDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

template <typename T>
ReadResult<T> FailedWithErrno() {
  return ReadResult<T>::Failed(errno);
}

// The target text of the link `name` in `dirFd`; absent for anything else.
ReadResult<std::string> LinkTarget(int dirFd, const std::string& name);

// Opens `name` in `dirFd` for reading if it is a regular file, telling the
// observer `seen()` first. O_NOFOLLOW: a name swapped for a link since its
// type was read fails here.
template <typename Seen>
ReadResult<UniqueFd> OpenRegularAt(int dirFd, const char* name, const ReadResult<EntryType>& type,
                                   Seen seen) {
  if (!type) return ReadResult<UniqueFd>::Like(type);
  if (*type != EntryType::kRegular) return ReadResult<UniqueFd>::Absent();
  if (Watching()) Notify(seen());
  UniqueFd fd(openat(dirFd, name, kReadFlags | O_NOFOLLOW));
  if (!fd) return FailedWithErrno<UniqueFd>();
  return fd;
}

// Up to kMaxFileBytes from a regular file; failed on a read error.
ReadResult<std::string> ReadBounded(const ReadResult<UniqueFd>& fd);

// On real sysfs: one open of `path` below `dirFd` that crosses no mount and
// resolves as `resolve` says (the last name never followed), then the read.
// None when the checked path must answer instead: a link, something mounted
// over the name, no openat2.
std::optional<ReadResult<std::string>> ReadOnSysfs(int dirFd, std::string_view path,
                                                   std::uint64_t resolve);

}  // namespace kestrel::platform

#endif
