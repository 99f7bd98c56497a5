// SPDX-License-Identifier: MIT
#ifndef KESTREL_LISTING_UPDATE_LOG_REPORT_H
#define KESTREL_LISTING_UPDATE_LOG_REPORT_H

#include <kestrel/kestrel.h>

namespace kestrel::listing {

// A new dictionary holding only the firmware update log ("GFX_RPR-log"), as
// getRPR_logs gathers it; unlike the dynamic report, nothing is deleted. Null
// when memory ran out; a log that could not be made leaves it failed.
inline StatisticsDictionary UpdateLogReport() {
  StatisticsDictionary dictionary = StatisticsDictionaryCreate();
  if (dictionary != nullptr) getRPR_logs(dictionary);
  return dictionary;
}

}  // namespace kestrel::listing

#endif
