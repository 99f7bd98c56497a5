// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_CHECK_COMMAND_H
#define KESTREL_TOOLS_CHECK_COMMAND_H

#include <optional>
#include <string>

#include "check/policy.h"
#include "commands.h"

namespace kestrel::cli {

// Exit statuses of `check` beside the program's 0, 1 (kMachineUnreadable)
// and 2 (a usage error).
inline constexpr int kSomeGpuFails = 3;  // a GPU differs (or, with --strict, a fact is unknown)
inline constexpr int kPolicyWrong = 4;   // the policy file cannot be read or is wrong

// The policy file at `path`; none, with "FILE:LINE: what is wrong" (or
// "FILE: ..." for a fault without a line) on standard error, when it cannot
// be read or is wrong.
std::optional<check::Policy> ReadPolicy(const std::string& path);

// `kestrel check --expect FILE`: a line per discrete GPU saying how its
// firmware stands against the policy, or with --json an array of objects.
int RunCheck(const Options& options);

}  // namespace kestrel::cli

#endif
