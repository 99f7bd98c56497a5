#ifndef KESTREL_NVRAM_COMMAND_SEARCH_H
#define KESTREL_NVRAM_COMMAND_SEARCH_H

#include <string>
#include <vector>

namespace kestrel {

// The folders commands are looked up in: PATH, or the system's default path
// (confstr(_CS_PATH)) when PATH is unset or empty, so that the current
// directory is never searched by accident.
std::string CommandSearchPath();

// The non-empty folders of CommandSearchPath(), in order.
std::vector<std::string> CommandSearchFolders();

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
