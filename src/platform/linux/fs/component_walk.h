// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_FS_COMPONENT_WALK_H
#define KESTREL_PLATFORM_LINUX_FS_COMPONENT_WALK_H

#include <string_view>

#include "platform/linux/fs/resolve_in_root.h"
#include "platform/linux/fs/resolved_dirs.h"
#include "platform/linux/fs/unique_fd.h"

namespace kestrel::platform {

// The fallback where the kernel has no openat2: `path` below `rootFd` walked
// one component at a time, as OpenInRoot resolves it (see there). `kept`,
// when given, holds directories already walked.
UniqueFd OpenComponentWise(int rootFd, std::string_view path, int flags, Links links,
                           ResolvedDirs* kept);

}  // namespace kestrel::platform

#endif
