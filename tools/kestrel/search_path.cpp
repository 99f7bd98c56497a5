// SPDX-License-Identifier: MIT
#include "search_path.h"

#include <kestrel/command_search.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::cli {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // The regular-file test keeps out directories, whose execute bit means search permission and
  // would satisfy access; stat follows symbolic links, so links to programs pass.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> FindOnSearchPath(const std::string& name) {
  for (const std::string& folder : CommandSearchFolders()) {
    // If /a and /b both hold an executable x, /a/x is returned and /b is not tested.
    if (IsExecutableFile(folder + "/" + name)) return folder + "/" + name;
  }
  return std::nullopt;
}

}  // namespace kestrel::cli
