// SPDX-License-Identifier: MIT
#ifndef KESTREL_PROCESS_COMMAND_SEARCH_H
#define KESTREL_PROCESS_COMMAND_SEARCH_H

#include <kestrel/command_search.h>

#include <string>
#include <vector>

namespace kestrel {

// The caller's environment for a command, PATH set to CommandSearchPath()
// and, with `cLocale`, LC_ALL to "C". Only the copy changes: the host's own
// environment is never written.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(bool cLocale = false);
  char* const* Get() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace kestrel

#endif
