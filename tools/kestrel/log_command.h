// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_LOG_COMMAND_H
#define KESTREL_TOOLS_LOG_COMMAND_H

#include <kestrel/platform.h>

namespace kestrel::cli {

// A new dictionary holding only the firmware update log ("GFX_RPR-log"), as
// getRPR_logs gathers it; unlike the dynamic report, nothing is deleted.
StatisticsDictionary UpdateLogReport();

}  // namespace kestrel::cli

#endif
