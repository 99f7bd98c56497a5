// SPDX-License-Identifier: MIT
#include "platform/linux/fs/file_reads.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/linux/fs/resolve_in_root.h"

namespace kestrel::platform {

ReadResult<std::string> LinkTarget(int dirFd, const std::string& name) {
  auto target = ReadLinkAt(dirFd, name);
  if (target) return std::move(*target);
  // EINVAL: there, but no link.
  return errno == EINVAL ? ReadResult<std::string>::Absent() : FailedWithErrno<std::string>();
}

// A regular file reads short only at its end, so a short read ends it
// without one more call; attribute files are a few bytes, and the bound is
// only a ceiling.
ReadResult<std::string> ReadBounded(const ReadResult<UniqueFd>& fd) {
  if (!fd) return ReadResult<std::string>::Like(fd);
  std::string bytes;
  char chunk[4096];
  while (bytes.size() < kMaxFileBytes) {
    const std::size_t want = std::min(sizeof chunk, kMaxFileBytes - bytes.size());
    const ssize_t n = read(fd->get(), chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailedWithErrno<std::string>();
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < want) break;
  }
  return bytes;
}

std::optional<ReadResult<std::string>> ReadOnSysfs(int dirFd, std::string_view path,
                                                   std::uint64_t resolve) {
  using Bytes = ReadResult<std::string>;
  UniqueFd fd = OpenWithKernelOnly(dirFd, path, kReadFlags | O_NOFOLLOW, resolve | RESOLVE_NO_XDEV);
  if (!fd) {
    if (errno == ELOOP || errno == EXDEV || errno == ENOSYS || errno == EPERM || errno == EAGAIN) {
      return std::nullopt;
    }
    return Bytes::Failed(errno);
  }
  auto bytes = ReadBounded(ReadResult<UniqueFd>(std::move(fd)));
  // A folder opens as well; the checked path calls it absent.
  if (bytes.error() == EISDIR) return Bytes::Absent();
  return bytes;
}

}  // namespace kestrel::platform
