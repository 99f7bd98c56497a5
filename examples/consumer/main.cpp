// SPDX-License-Identifier: MIT
// Prints every entry of the static report, one "key<TAB>value" line each.
#include <kestrel/kestrel.h>

#include <cstdio>

int main() {
  StatisticsDictionary report = gpustatistics_get_static_statistics();
  StatisticsDictionaryVisit(
      report, [](const char* key, const char* value) { std::printf("%s\t%s\n", key, value); });
  StatisticsDictionaryRelease(report);  // the caller owns every report
}
