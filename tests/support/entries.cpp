// SPDX-License-Identifier: MIT
#include "entries.h"

namespace kestrel::testing {

// Copies each visited key and value into a sorted map, then releases the dictionary; the caller
// must not use it afterwards.
Entries TakeEntries(StatisticsDictionary dictionary) {
  Entries entries;
  StatisticsDictionaryVisit(dictionary,
                            [&](const char* key, const char* value) { entries[key] = value; });
  StatisticsDictionaryRelease(dictionary);
  return entries;
}

}  // namespace kestrel::testing
