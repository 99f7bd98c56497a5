// SPDX-License-Identifier: MIT
#ifndef KESTREL_NVRAM_COMMAND_SEARCH_H
#define KESTREL_NVRAM_COMMAND_SEARCH_H

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kestrel {

// Inline, so that the kestrel program's doctor looks where the library runs
// commands from without a second copy of the rule.

// The folders commands are looked up in: PATH, or the system's default path
// (confstr(_CS_PATH)) when PATH is unset or empty, so that the current
// directory is never searched by accident.
inline std::string CommandSearchPath() {
  const char* path = std::getenv("PATH");
  if (path != nullptr && *path != '\0') return path;
  const std::size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string fallback(size, '\0');
  confstr(_CS_PATH, fallback.data(), size);
  fallback.resize(size - 1);
  return fallback;
}

// The non-empty folders of CommandSearchPath(), in order.
inline std::vector<std::string> CommandSearchFolders() {
  const std::string path = CommandSearchPath();
  std::vector<std::string> folders;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) folders.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// The caller's environment for a command, PATH set to CommandSearchPath().
// Only the copy changes: the host's own environment is never written.
class ChildEnvironment {
 public:
  ChildEnvironment();
  char* const* Get() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace kestrel

#endif
