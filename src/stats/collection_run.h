// SPDX-License-Identifier: MIT
#ifndef KESTREL_STATS_COLLECTION_RUN_H
#define KESTREL_STATS_COLLECTION_RUN_H

#include <kestrel/kestrel.h>

#include <optional>

namespace kestrel {

// What one dictionary report adds to the collection run.
struct Report {
  // The collectors for one discrete GPU, once its index and key prefix are set.
  void (*collectors)(GPURosterGPU gpu, StatisticsDictionary dictionary, ConfigType type);
  // Closing work with the connection still open; null for none.
  void (*closingWork)(StatisticsDictionary dictionary);
};

// The collection run every dictionary report performs: board gate, open and
// wait, numbering pass, collecting pass, closing work, close. Answers a new
// dictionary the caller owns; an empty one when the board is unknown or the
// connection does not open; an empty one marked failed when a read failed
// (the board gate's or the connection's) or memory ran out, in which case the
// closing work is not done if the collecting passes failed; null only when no
// dictionary could be made. Never throws. With `borrowed`, the run is over
// that connection, which stays the caller's: a read of it that failed before
// the run fails the run too, since GPURosterFailed cannot tell whose it was.
StatisticsDictionary RunCollection(const Report& report,
                                   std::optional<GPURosterRef> borrowed = std::nullopt) noexcept;

}  // namespace kestrel

#endif
