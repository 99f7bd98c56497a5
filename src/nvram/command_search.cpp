#include "nvram/command_search.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace kestrel {

std::string CommandSearchPath() {
  const char* path = std::getenv("PATH");
  if (path != nullptr && *path != '\0') return path;
  const std::size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string fallback(size, '\0');
  confstr(_CS_PATH, fallback.data(), size);
  fallback.resize(size - 1);
  return fallback;
}

std::vector<std::string> CommandSearchFolders() {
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

ChildEnvironment::ChildEnvironment() {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("PATH=")) entries_.emplace_back(*entry);
  }
  entries_.push_back("PATH=" + CommandSearchPath());
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace kestrel
