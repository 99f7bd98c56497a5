// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_FS_PATH_STEPS_H
#define KESTREL_PLATFORM_LINUX_FS_PATH_STEPS_H

#include <kestrel/platform.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/fs/fsroot.h"

namespace kestrel::platform {

// One thing met on the way to a path: a directory, a link, or the regular
// file at its end. `path` has no link on the way, so it names the thing
// itself wherever the tree is copied.
struct PathStep {
  MachineCaptureEntry::Kind kind;
  std::string path;
  std::string target;  // a link's target text
};

// What resolving `path` in `root` meets, one component at a time, as the
// kernel resolves it: each directory, each link (whose target is then walked
// in its place) and the regular file at the end. The steps stop where the
// path can go no further: something absent, a file in the middle, anything
// but a directory, link or regular file, or too many links. A link that leads
// out of the root (an absolute target, or ".." above the root while walking
// its target) is left out, with everything met after it.
std::vector<PathStep> StepsTo(const FsRoot& root, std::string_view path);

// The directory `path` resolves to in `root`, walked as StepsTo walks it but
// with absolute links leading from the root, as every read resolves them:
// its path with no link in it ("" for the root itself); absent when the path
// leads to anything else, to nothing or out of the root; failed when a step
// on the way could not be looked at.
ReadResult<std::string> DirectoryReached(const FsRoot& root, std::string_view path);

}  // namespace kestrel::platform

#endif
