// SPDX-License-Identifier: MIT
#include "root_name.h"

#include <cstdlib>

namespace kestrel::cli {

// Reads the root's name from the environment anew at each call.
std::string RootName() {
  const char* named = std::getenv("KESTREL_FSROOT");
  return named != nullptr && *named != '\0' ? named : "/";
}

}  // namespace kestrel::cli
