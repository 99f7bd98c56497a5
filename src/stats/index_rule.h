// SPDX-License-Identifier: MIT
#ifndef KESTREL_STATS_INDEX_RULE_H
#define KESTREL_STATS_INDEX_RULE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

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

// The highest position of `bus` in `table` (the sorted bus numbers), or none:
// of equal bus numbers the last one wins.
inline std::optional<int> IndexOfBus(std::span<const std::int32_t> table, std::int32_t bus) {
  const auto last = std::find(table.rbegin(), table.rend(), bus);
  if (last == table.rend()) return std::nullopt;
  return static_cast<int>(table.rend() - last) - 1;
}

}  // namespace kestrel

#endif
