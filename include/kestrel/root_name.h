// SPDX-License-Identifier: MIT
#ifndef KESTREL_ROOT_NAME_H
#define KESTREL_ROOT_NAME_H

#include <cstdlib>
#include <string>

namespace kestrel {

// The filesystem root the platform reads, as the environment names it:
// KESTREL_FSROOT, or "/" when it is unset or empty. Read with secure_getenv,
// so a set-user-ID host reads "/". Inline, so that a caller names the root
// the platform reads without a second copy of the rule.
inline std::string RootName() {
  const char* named = secure_getenv("KESTREL_FSROOT");
  return named != nullptr && *named != '\0' ? named : "/";
}

}  // namespace kestrel

#endif
