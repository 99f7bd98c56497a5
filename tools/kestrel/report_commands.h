// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_REPORT_COMMANDS_H
#define KESTREL_TOOLS_REPORT_COMMANDS_H

#include "commands.h"

namespace kestrel::cli {

// The commands that print one of the library's answers as it gives it: the
// board, the static, firmware and dynamic reports, the subsystem id and the
// update log.
int RunBoard(const Options& options);
int RunStatic(const Options& options);
int RunFirmware(const Options& options);
int RunDynamic(const Options& options);
int RunSsid(const Options& options);
int RunLog(const Options& options);

}  // namespace kestrel::cli

#endif
