// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_SUPPORT_ENTRIES_H
#define KESTREL_TESTS_SUPPORT_ENTRIES_H

#include <kestrel/platform.h>

#include <map>
#include <string>

namespace kestrel::testing {

using Entries = std::map<std::string, std::string>;

// The entries of `dictionary`, which is then released.
Entries TakeEntries(StatisticsDictionary dictionary);

}  // namespace kestrel::testing

#endif
