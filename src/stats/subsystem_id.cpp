// SPDX-License-Identifier: MIT
#include "stats/subsystem_id.h"

#include <kestrel/kestrel.h>

#include <cerrno>
#include <optional>

#include "common/call_failure.h"
#include "locks/library_locks.h"
#include "stats/gpu_property.h"
#include "stats/hex.h"
#include "stats/roster_session.h"

namespace kestrel {

// Answers one subsystem identifier for the machine by letting the discrete GPUs overwrite a shared
// variable in roster order, so the last readable one wins. get_SSID takes the library lock before
// it resets, fills and reads that variable.
std::int32_t SubSystemID = 0;

void get_gpu_AsicSubSystemID(GPURosterGPU gpu) {
  const GPUProperty property(gpu, "ATY,AsicSubSystemID");
  if (property.value() == nullptr) return;
  const auto digits = DataHex(property.value());
  if (!digits) return;
  SubSystemID = hexdec(digits->c_str());
}

}  // namespace kestrel

namespace {

std::int32_t ReadSubSystemID(std::optional<GPURosterRef> borrowed) {
  return kestrel::TellingFailure<std::int32_t>(0, [&] {
    const std::lock_guard lock(kestrel::StateLock());
    const ConfigType type = ValidConfig(0);
    kestrel::SubSystemID = 0;
    if (type == 0) return std::int32_t{0};
    {
      const kestrel::RosterSession session = kestrel::RosterSession::Of(borrowed);
      session.ForEachGPU([](GPURosterGPU gpu) {
        if (GPURosterGPUIsDiscrete(gpu)) kestrel::get_gpu_AsicSubSystemID(gpu);
      });
      // A GPU that could not be read might have been the last to have one.
      if (session.Failed()) {
        kestrel::SubSystemID = 0;
        kestrel::NoteCallFailure(EIO);
      }
    }
    return kestrel::SubSystemID;
  });
}

}  // namespace

std::int32_t get_SSID() { return ReadSubSystemID(std::nullopt); }

std::int32_t get_SSID_from(GPURosterRef roster) { return ReadSubSystemID(roster); }
