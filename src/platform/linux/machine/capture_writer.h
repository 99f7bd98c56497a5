// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_MACHINE_CAPTURE_WRITER_H
#define KESTREL_PLATFORM_LINUX_MACHINE_CAPTURE_WRITER_H

#include <kestrel/platform.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/linux/fs/fsroot.h"
#include "platform/linux/fs/path_steps.h"
#include "platform/linux/fs/unique_fd.h"

namespace kestrel::platform {

// The bytes to copy of a file whose presence alone is read: it is made
// empty, and the original is never opened (reading it may wake the GPU).
inline constexpr std::size_t kPresenceOnly = 0;

// Makes a copy of steps met in a root inside the capture directory: the
// directories, the links with their target text, the regular files' bytes.
// Every path is made relative to the capture directory and never through a
// link, so nothing is written outside it.
class CaptureWriter {
 public:
  // Makes `directory` when it is absent and opens it. The outcome is
  // kCaptured when it is ready, kCannotMake or kNotEmpty otherwise, with
  // errno set for kCannotMake.
  MachineCaptureOutcome Open(const std::string& directory);

  // Makes what `step` names unless it was made before, copying at most
  // `maxBytes` of a file; a file that cannot be read is left out, and one
  // of kPresenceOnly is made empty without opening it. False when something
  // cannot be written, with errno set.
  bool Make(const FsRoot& root, const PathStep& step, std::size_t maxBytes);

  // What was made, in the order made.
  std::vector<MachineCaptureEntry>& made() { return made_; }

 private:
  bool MakeFile(const FsRoot& root, int dir, const std::string& name, const PathStep& step,
                std::size_t maxBytes);

  UniqueFd dir_;
  std::vector<MachineCaptureEntry> made_;
};

}  // namespace kestrel::platform

#endif
