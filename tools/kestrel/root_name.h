// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_ROOT_NAME_H
#define KESTREL_TOOLS_ROOT_NAME_H

#include <string>

namespace kestrel::cli {

// The root the platform reads, as KESTREL_FSROOT names it: "/" when it is
// unset or empty, as the platform takes it.
std::string RootName();

}  // namespace kestrel::cli

#endif
