// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_POWER_CASES_H
#define KESTREL_TESTS_POWER_CASES_H

#include <kestrel/platform.h>

#include <span>
#include <string>

#include "fixture_tree.h"

namespace kestrel::testing {

// What a power file can be: absent, a word, or something that is no
// regular file (a named pipe, a folder, a link out of the root).
struct PowerFileCase {
  const char* name;
  enum class Kind { kAbsent, kText, kFifo, kFolder, kLinkOut } kind;
  const char* text = "";
};

// Every value of power/runtime_status and of power_state worth telling apart.
std::span<const PowerFileCase> RuntimeStatusCases();
std::span<const PowerFileCase> PowerStateCases();

// The rule as written down, apart from the library's code: awake when
// runtime_status is active or unsupported and power_state D0, or one absent
// and the other saying so; asleep for suspended, suspending, resuming, error
// or a D state but D0; not known otherwise, and whenever a file is no
// regular file.
GPUAwake ExpectedAwake(const PowerFileCase& runtimeStatus, const PowerFileCase& powerState);

// Lays both power files of the device folder `dir` out as the cases say.
void LayPowerFiles(FixtureTree& tree, const std::string& dir, const PowerFileCase& runtimeStatus,
                   const PowerFileCase& powerState);

}  // namespace kestrel::testing

#endif
