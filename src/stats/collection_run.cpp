// SPDX-License-Identifier: MIT
#include "stats/collection_run.h"

#include <memory>
#include <optional>

#include "common/call_failure.h"
#include "common/no_throw.h"
#include "common/owners.h"
#include "locks/library_locks.h"
#include "stats/index_table.h"
#include "stats/roster_session.h"

namespace kestrel {
namespace {

// Fills the index table from scratch and sorts it.
void NumberDiscreteGPUs(const RosterSession& session) {
  DiscreeteGPUs = 0;
  session.ForEachGPU(RecordDiscreteGPU);
  if (DiscreeteGPUs > 0) SortIndexArray();
}

// A discrete GPU past the table's size has no index of its own: it would
// write under another's, so it contributes nothing.
void CollectDiscreteGPUs(const RosterSession& session, const Report& report,
                         StatisticsDictionary dictionary, ConfigType type) {
  std::size_t position = 0;
  session.ForEachGPU([&](GPURosterGPU gpu) {
    if (LookUpDiscreteGPU(gpu) && position++ < kIndexTableSize) {
      report.collectors(gpu, dictionary, type);
    }
  });
}

// Null when the run failed: what it gathered is released, never answered in part.
StatisticsDictionary Run(const Report& report, std::optional<GPURosterRef> borrowed) {
  std::unique_lock state(StateLock());
  HeldDictionary result(StatisticsDictionaryCreate());
  if (result == nullptr) return nullptr;
  TakeCallFailure();  // what an earlier call left is not this run's
  const ConfigType type = ValidConfig(0);
  if (TakeCallFailure()) return nullptr;
  if (type == 0) return result.release();
  {
    const RosterSession session = RosterSession::Of(borrowed);
    if (session.IsOpen()) {
      NumberDiscreteGPUs(session);
      CollectDiscreteGPUs(session, report, result.get(), type);
      if (session.Failed() || StatisticsDictionaryFailed(result.get())) return nullptr;
      // The closing work runs commands and touches no state: calls that run
      // none go on meanwhile.
      state.unlock();
      if (report.closingWork != nullptr) report.closingWork(result.get());
    }
  }
  return StatisticsDictionaryFailed(result.get()) ? nullptr : result.release();
}

}  // namespace

StatisticsDictionary RunCollection(const Report& report,
                                   std::optional<GPURosterRef> borrowed) noexcept {
  StatisticsDictionary result =
      NoThrow<StatisticsDictionary>(nullptr, [&] { return Run(report, borrowed); });
  if (result != nullptr) return result;
  result = StatisticsDictionaryCreate();
  StatisticsDictionaryMarkFailed(result);
  return result;
}

}  // namespace kestrel
