// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_FS_RESOLVE_IN_ROOT_H
#define KESTREL_PLATFORM_LINUX_FS_RESOLVE_IN_ROOT_H

#include <linux/openat2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/fs/resolved_dirs.h"
#include "platform/linux/fs/unique_fd.h"

namespace kestrel::platform {

// Whether symbolic links met on the way are followed (always inside the root)
// or make the open fail.
enum class Links { kFollowInRoot, kNever };

// How paths are resolved: the kernel's openat2 where it has it, or always
// component by component (the fallback for kernels without openat2, which
// the tests select to run the same cases through both).
enum class Resolution { kKernelFirst, kComponentWise };

// Opens `path` below the directory `rootFd` as if that directory were "/":
// ".." and absolute links stop at it, magic links are refused, and at most
// kMaxLinksFollowed links are followed. `flags` are open(2) flags. On failure
// the result is empty and errno says why. Where openat2 is refused, the
// directories walked are kept in `kept` (when given) and not walked again.
UniqueFd OpenInRoot(int rootFd, std::string_view path, int flags, Links links,
                    ResolvedDirs* kept = nullptr);

// openat2 alone, below `dirFd` with the RESOLVE_* flags `resolve`; errno
// ENOSYS or EPERM when the kernel resolution is not chosen, lacking or
// refused (the caller then takes its own careful path), EAGAIN when races
// kept it from resolving.
UniqueFd OpenWithKernelOnly(int dirFd, std::string_view path, int flags, std::uint64_t resolve);

// Opens `path` below the directory `dirFd`, never above it, following no
// link (ELOOP for one) and, where the kernel resolves, crossing no mount
// (EXDEV).
UniqueFd OpenBelow(int dirFd, std::string_view path, int flags);

// Process-wide choice of resolution; kKernelFirst unless a test changed it.
void SetResolution(Resolution resolution);

// The openat2 call itself, as the system call answers (-1 and errno on
// failure); replaceable so that a test can answer as a racing host would.
using KernelOpen = long (*)(int dirFd, const char* path, open_how* how, std::size_t size);
// Installs `open` process-wide; null restores the system call.
void SetKernelOpen(KernelOpen open);

// The target of `name` in `dirFd` if it is a symbolic link; otherwise none,
// with errno EINVAL when `name` exists but is no link.
std::optional<std::string> ReadLinkAt(int dirFd, const std::string& name);
// The non-empty components of `path`, in order ("a//b/" gives "a", "b").
std::deque<std::string> PathComponents(std::string_view path);
// The directory holding the last component of `path` ("." for none), a view
// into `path`, and that component, zero-terminated for the system calls:
// "a/b/c" gives "a/b" and "c".
std::pair<std::string_view, std::string> ParentAndName(std::string_view path);

inline constexpr int kMaxLinksFollowed = 40;

}  // namespace kestrel::platform

#endif
