// SPDX-License-Identifier: MIT
// The firmware variable commands: they set and delete the variables that mark
// a GPU firmware update, through the host's `nvram` tool.

#include "nvram/nvram_commands.h"

#include <kestrel/kestrel.h>

#include <cstdio>

#include "common/no_throw.h"
#include "locks/library_locks.h"
#include "process/process_runner.h"
#include "process/spawn_and_wait.h"

namespace kestrel {

std::string SetFromToLine(std::int32_t first, std::int32_t second) {
  // The longest line, both numbers at their minimum, takes 37 characters.
  char line[64];
  std::snprintf(line, sizeof line, "nvram GPUROM=v%03iv%03i", first, second);
  return line;
}

}  // namespace kestrel

void nvram_delete() {
  kestrel::NoThrow([] {
    const std::lock_guard commands(kestrel::CommandLock());
    kestrel::RunCommandLine(kestrel::kDeleteGpuromLine);
    kestrel::RunCommandLine(kestrel::kDeletePsfuStatusLine);
  });
}

// The caller's text goes to the tool as one argument: a shell would split it
// or run what it holds.
void nvram_setstring(std::string text) {
  kestrel::NoThrow([&] {
    const std::string value(text.c_str());
    if (value.size() > kestrel::kMaxSetStringText) return;
    const std::lock_guard commands(kestrel::CommandLock());
    kestrel::SpawnAndWait({"nvram", kestrel::kSetStringPrefix + value});
  });
}

void nvram_setfromto(std::int32_t first, std::int32_t second) {
  kestrel::NoThrow([&] {
    const std::lock_guard commands(kestrel::CommandLock());
    kestrel::RunCommandLine(kestrel::SetFromToLine(first, second).c_str());
  });
}
