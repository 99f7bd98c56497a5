// SPDX-License-Identifier: MIT
#ifndef KESTREL_STATS_INDEX_RULE_H
#define KESTREL_STATS_INDEX_RULE_H

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "platform/pci_address.h"

// How a discrete GPU gets the N of its "GFXN_" keys, shared by the reports and
// by whatever lists GPUs beside them, so that both always agree.

namespace kestrel {

// The bus numbers of at most this many discrete GPUs are numbered: the first
// ones offered. A discrete GPU offered after them has no index and is in no
// report.
inline constexpr std::size_t kIndexTableSize = 10;
// Stands for a missing bus number; above every real one (0 to 255), so such
// GPUs sort last.
inline constexpr std::int32_t kNoBusNumber = 666;
// Stands for a missing or unreadable PCI address; above every real key, so
// of GPUs on one bus those without one sort last.
inline constexpr std::uint64_t kNoAddressKey = std::numeric_limits<std::uint64_t>::max();

// Orders GPUs that share a bus number (one per PCI domain, as on machines with
// several): the domain, then the device, then the function of `address`, a
// sysfs device name. The address's own bus number, between domain and device,
// tells apart only GPUs whose bus number is missing (kNoBusNumber).
inline std::uint64_t AddressKeyOf(std::string_view address) {
  const auto parsed = ParsePciAddress(address);
  if (!parsed) return kNoAddressKey;
  return std::uint64_t{parsed->domain} << 16 | std::uint64_t{parsed->bus} << 8 |
         std::uint64_t{parsed->device} << 3 | parsed->function;
}

// Where a GPU sorts: by bus number, then by address key.
struct IndexKey {
  std::int32_t bus = kNoBusNumber;
  std::uint64_t address = kNoAddressKey;

  auto operator<=>(const IndexKey&) const = default;
};

// The position of `key` in `table` (sorted ascending), taking it: the first
// equal entry not yet `taken`, so GPUs alike in bus number and address (a
// platform that gives no address) still get one position each, in the order
// they are looked up. Once every equal entry is taken, the last of them; none
// when no entry is equal.
inline std::optional<int> TakeIndex(std::span<const IndexKey> table, std::span<bool> taken,
                                    const IndexKey& key) {
  std::optional<int> found;
  for (std::size_t i = 0; i < table.size() && i < taken.size(); ++i) {
    if (table[i] != key) continue;
    found = static_cast<int>(i);
    if (!taken[i]) break;
  }
  if (found) taken[static_cast<std::size_t>(*found)] = true;
  return found;
}

}  // namespace kestrel

#endif
