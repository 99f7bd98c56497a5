// SPDX-License-Identifier: MIT
// The dynamic report: firmware versions, then the update log, then the
// firmware variables that mark an update are cleared.

#include <kestrel/kestrel.h>

#include <optional>

#include "common/no_throw.h"
#include "locks/library_locks.h"
#include "nvram/update_log.h"
#include "stats/collection_run.h"

namespace {

void DynamicCollectors(GPURosterGPU gpu, StatisticsDictionary dictionary, ConfigType type) {
  get_gpu_EFIATYROM(gpu, dictionary);
  if (type == 2) return;
  get_gpu_EFIVersionB(gpu, dictionary);
  get_gpu_EFIVersionROMB(gpu, dictionary);
}

// The log holds the variables' values, so it is read, and stored in the
// dictionary the caller gets, before they go; when a listing was cut short,
// the log may lack a value that deleting would lose, so the variables stay
// for the next report; and when the log could not be stored it is lost, so
// they stay then too. The deletion is the run's last step that makes
// anything, so no failure can follow it. No other thread's command runs
// between the reading and the deleting.
void LogAndClearUpdate(StatisticsDictionary dictionary) {
  const std::lock_guard commands(kestrel::CommandLock());
  const auto logComplete = kestrel::NoThrow<std::optional<bool>>(std::nullopt, [&] {
    return kestrel::GatherUpdateLog(kestrel::kUpdateLogSources, dictionary);
  });
  if (!logComplete) StatisticsDictionaryMarkFailed(dictionary);
  if (logComplete.value_or(false) && !StatisticsDictionaryFailed(dictionary)) nvram_delete();
}

}  // namespace

StatisticsDictionary gpustatistics_get_dynamic_statistics() {
  return kestrel::RunCollection({DynamicCollectors, LogAndClearUpdate});
}
