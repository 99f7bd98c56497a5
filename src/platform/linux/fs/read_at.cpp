// SPDX-License-Identifier: MIT
#include "platform/linux/fs/read_at.h"

#include <unistd.h>

#include <cerrno>

namespace kestrel::platform {

// Repeats the same pread until no signal interrupts it; an offset at or past the file's end
// answers 0, not none.
std::optional<std::size_t> ReadAt(int fd, std::size_t offset, char* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = pread(fd, buffer, count, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    // errno stays as pread set it, so a caller can still tell why.
    if (errno != EINTR) return std::nullopt;
  }
}

}  // namespace kestrel::platform
