// SPDX-License-Identifier: MIT
#include "log_command.h"

#include <kestrel/kestrel.h>

namespace kestrel::cli {

// Gathers the update log into a new dictionary and returns it, or null when none could be created.
StatisticsDictionary UpdateLogReport() {
  StatisticsDictionary dictionary = StatisticsDictionaryCreate();
  if (dictionary != nullptr) getRPR_logs(dictionary);
  return dictionary;
}

}  // namespace kestrel::cli
