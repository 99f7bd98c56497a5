// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_ATOMIC_FILE_H
#define KESTREL_TOOLS_ATOMIC_FILE_H

#include <string>

namespace kestrel::cli {

// Replaces `path` with `bytes` so that a reader sees the old file or the
// whole new one, never a part: a temporary file beside it (a hidden name that
// no "*.prom" pattern matches), written, made readable by all, synced, then
// renamed over `path`. Answers 0, or the errno of the step that failed, in
// which case `path` is untouched and the temporary file is gone.
int WriteFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace kestrel::cli

#endif
