// SPDX-License-Identifier: MIT
#include "process/command_search.h"

#include <string_view>

// Copies the host's environment without the entries to be replaced, appends the replacements, then
// builds the null-terminated pointer array.
extern char** environ;

namespace kestrel {

ChildEnvironment::ChildEnvironment(bool cLocale) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("PATH=") || (cLocale && text.starts_with("LC_ALL="))) continue;
    entries_.emplace_back(text);
  }
  entries_.push_back("PATH=" + CommandSearchPath());
  if (cLocale) entries_.push_back("LC_ALL=C");
  // Runs once entries_ is complete, since its growth could move the strings and leave pointers
  // dangling.
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace kestrel
