#ifndef KESTREL_TOOLS_SEARCH_PATH_H
#define KESTREL_TOOLS_SEARCH_PATH_H

#include <optional>
#include <string>

namespace kestrel::cli {

// The folders a command name is looked up in: PATH, or confstr(_CS_PATH)
// when PATH is unset or empty, as the library's commands are run.
std::string SearchPath();

// The first executable regular file called `name` in SearchPath(); none when
// there is none. Empty entries are skipped: the current folder is never searched.
std::optional<std::string> FindOnSearchPath(const std::string& name);

}  // namespace kestrel::cli

#endif
