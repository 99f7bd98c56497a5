// SPDX-License-Identifier: MIT
#include "stats/collection_run.h"

#include <memory>

#include "locks/library_locks.h"
#include "platform/no_throw.h"
#include "stats/index_table.h"
#include "stats/roster_session.h"

namespace kestrel {
namespace {

struct DictionaryRelease {
  void operator()(StatisticsDictionary dictionary) const {
    StatisticsDictionaryRelease(dictionary);
  }
};
using HeldDictionary = std::unique_ptr<StatisticsDictionaryObject, DictionaryRelease>;

// Fills the index table from scratch and sorts it.
void NumberDiscreteGPUs(const RosterSession& session) {
  DiscreeteGPUs = 0;
  session.ForEachGPU(RecordDiscreteGPU);
  if (DiscreeteGPUs > 0) SortIndexArray();
}

void CollectDiscreteGPUs(const RosterSession& session, const Report& report,
                         StatisticsDictionary dictionary, ConfigType type) {
  session.ForEachGPU([&](GPURosterGPU gpu) {
    if (LookUpDiscreteGPU(gpu)) report.collectors(gpu, dictionary, type);
  });
}

StatisticsDictionary Run(const Report& report) {
  std::unique_lock state(StateLock());
  HeldDictionary result(StatisticsDictionaryCreate());
  if (result == nullptr) return nullptr;
  const ConfigType type = ValidConfig(0);
  if (type == 0) return result.release();
  {
    const RosterSession session;
    if (session.IsOpen()) {
      NumberDiscreteGPUs(session);
      CollectDiscreteGPUs(session, report, result.get(), type);
      // The closing work runs commands and touches no state: calls that run
      // none go on meanwhile.
      state.unlock();
      if (report.closingWork != nullptr) report.closingWork(result.get());
    }
  }
  return result.release();
}

}  // namespace

StatisticsDictionary RunCollection(const Report& report) noexcept {
  // A run that failed half-way has released its partial dictionary.
  StatisticsDictionary result = NoThrow<StatisticsDictionary>(nullptr, [&] { return Run(report); });
  return result != nullptr ? result : StatisticsDictionaryCreate();
}

}  // namespace kestrel
