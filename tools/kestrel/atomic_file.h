// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_ATOMIC_FILE_H
#define KESTREL_TOOLS_ATOMIC_FILE_H

#include <string>

namespace kestrel::cli {

// Replaces `path` with `bytes` so that a reader sees the old file or the
// whole new one, never a part: a temporary file beside it (a hidden name that
// no "*.prom" pattern matches), written, given the old file's permissions (a
// new file 0644), synced, then renamed over `path`. Only a missing path or a
// regular file is replaced: whatever else stands there (a link, a FIFO, a
// device, a socket, a folder) is refused without being opened. Answers ""
// when written, else why not, in which case `path` is untouched and the
// temporary file is gone.
std::string WriteFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace kestrel::cli

#endif
