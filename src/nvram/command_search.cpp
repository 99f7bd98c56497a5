// SPDX-License-Identifier: MIT
#include "nvram/command_search.h"

#include <string_view>

// Builds a command's environment as owned strings plus the null-terminated pointer array a program
// start takes.
extern char** environ;

namespace kestrel {

ChildEnvironment::ChildEnvironment() {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("PATH=")) entries_.emplace_back(*entry);
  }
  entries_.push_back("PATH=" + CommandSearchPath());
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace kestrel
