// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_FS_READ_AT_H
#define KESTREL_PLATFORM_LINUX_FS_READ_AT_H

#include <cstddef>
#include <optional>

namespace kestrel::platform {

// Reads up to `count` bytes of the regular file `fd` from `offset` into
// `buffer`, without moving the file's offset; a read that a signal
// interrupts is retried. Answers how many bytes came: fewer than `count`
// only at the file's end (a regular file reads short nowhere else), so one
// call is enough. None on a read error.
std::optional<std::size_t> ReadAt(int fd, std::size_t offset, char* buffer, std::size_t count);

}  // namespace kestrel::platform

#endif
