// SPDX-License-Identifier: MIT
#ifndef KESTREL_COMMAND_SEARCH_H
#define KESTREL_COMMAND_SEARCH_H

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// Where the library looks for the outside commands it runs (the `nvram`
// tool, the update tool), for a host that wants to tell whether they will be
// found.

namespace kestrel {

// Inline, so that a caller looks where the library runs commands from
// without a second copy of the rule.

// The folders commands are looked up in, in order: the absolute entries of
// PATH, or of the system's default path (confstr(_CS_PATH)) when PATH has
// none. An empty entry ('::') or a relative one ('.', 'bin', './bin') names a
// folder below wherever the host happens to be, so it is never searched.
inline std::vector<std::string> CommandSearchFolders() {
  const auto absolute = [](const std::string& path) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      if (end > start && path[start] == '/') folders.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    return folders;
  };
  const char* path = std::getenv("PATH");
  std::vector<std::string> folders = absolute(path != nullptr ? path : "");
  if (!folders.empty()) return folders;
  const std::size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return {"/bin", "/usr/bin"};
  std::string fallback(size, '\0');
  confstr(_CS_PATH, fallback.data(), size);
  fallback.resize(size - 1);
  return absolute(fallback);
}

// CommandSearchFolders() as a PATH value: the one commands get.
inline std::string CommandSearchPath() {
  std::string path;
  for (const std::string& folder : CommandSearchFolders()) {
    if (!path.empty()) path += ':';
    path += folder;
  }
  return path;
}

}  // namespace kestrel

#endif
