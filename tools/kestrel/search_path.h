// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_SEARCH_PATH_H
#define KESTREL_TOOLS_SEARCH_PATH_H

#include <optional>
#include <string>

namespace kestrel::cli {

// The first executable regular file called `name` in the folders the
// library's commands are looked up in; none when there is none. Empty entries
// are skipped: the current folder is never searched.
std::optional<std::string> FindOnSearchPath(const std::string& name);

}  // namespace kestrel::cli

#endif
