// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_DOCTOR_COMMAND_H
#define KESTREL_TOOLS_DOCTOR_COMMAND_H

#include "commands.h"

namespace kestrel::cli {

// `kestrel doctor`: one line per step a report takes, with what it found;
// 0 when the reports can collect, 1 when they cannot.
int RunDoctor(const Options& options);

}  // namespace kestrel::cli

#endif
