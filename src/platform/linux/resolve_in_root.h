#ifndef KESTREL_PLATFORM_LINUX_RESOLVE_IN_ROOT_H
#define KESTREL_PLATFORM_LINUX_RESOLVE_IN_ROOT_H

#include <string_view>

#include "platform/linux/unique_fd.h"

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
// the result is empty and errno says why.
UniqueFd OpenInRoot(int rootFd, std::string_view path, int flags, Links links);

// Process-wide choice of resolution; kKernelFirst unless a test changed it.
void SetResolution(Resolution resolution);

inline constexpr int kMaxLinksFollowed = 40;

}  // namespace kestrel::platform

#endif
