// SPDX-License-Identifier: MIT
#include "platform/linux/pci/power_rule.h"

#include <utility>

#include "platform/linux/pci/text_fact.h"

namespace kestrel::platform {
namespace {

using Kind = PowerFile::Kind;

// Turns a device's two power files into one verdict: AwakeNow reads both, PowerFileOf sorts each
// outcome into absent, text or not known, and AwakeFrom weighs the pair. Words are compared whole
// and with case, and only for a file that gave text.
bool Says(const PowerFile& file, std::string_view word) {
  return file.kind == Kind::kText && file.text == word;
}

bool StatusAsleep(const PowerFile& status) {
  return Says(status, "suspended") || Says(status, "suspending") || Says(status, "resuming") ||
         Says(status, "error");
}

// The size check keeps a lone "D" from counting as a sleep state; "D3hot" and "D3cold" pass,
// "unknown" does not.
bool StateAsleep(const PowerFile& state) {
  return state.kind == Kind::kText && state.text.size() >= 2 && state.text.front() == 'D' &&
         state.text != "D0";
}

// Absent counts as awake here only to let the other file decide; AwakeFrom has already dealt with
// both being absent.
bool StatusAwake(const PowerFile& status) {
  return status.kind == Kind::kAbsent || Says(status, "active") || Says(status, "unsupported");
}

bool StateAwake(const PowerFile& state) { return state.kind == Kind::kAbsent || Says(state, "D0"); }

}  // namespace

GPUAwake AwakeFrom(const PowerFile& runtimeStatus, const PowerFile& powerState) {
  // Comes first, so a file that is not known outweighs even "suspended" in the other.
  if (runtimeStatus.kind == Kind::kNotKnown || powerState.kind == Kind::kNotKnown) {
    return GPUAwake::kUnknown;
  }
  if (runtimeStatus.kind == Kind::kAbsent && powerState.kind == Kind::kAbsent) {
    return GPUAwake::kUnknown;
  }
  // One file is enough for asleep, both must agree for awake: "active" with "D3hot" is asleep,
  // "active" with "unknown" falls through to unknown.
  if (StatusAsleep(runtimeStatus) || StateAsleep(powerState)) return GPUAwake::kAsleep;
  if (StatusAwake(runtimeStatus) && StateAwake(powerState)) return GPUAwake::kAwake;
  return GPUAwake::kUnknown;
}

// The result's text is a view into `text`, which must outlive it.
PowerFile PowerFileOf(const FsRoot& root, const DeviceFolder& folder, DeviceAttribute file,
                      const std::optional<std::string>& text, int error) {
  if (error != 0) return {Kind::kNotKnown, {}, 0};
  // A blank file says nothing the rule knows.
  if (text) return {Kind::kText, TextFact(*text).value_or(std::string_view()), 0};
  // No text and no error can mean a missing name or something that is no regular file; only the
  // first may count as absent, since absent can still lead to awake.
  const auto type = folder.TypeOf(root, file);
  return {type.absent() ? Kind::kAbsent : Kind::kNotKnown, {}, type.error()};
}

GPUAwake AwakeNow(const FsRoot& root, const DeviceFolder& folder) {
  const auto Now = [&](DeviceAttribute file) {
    auto read = folder.Read(root, file);
    // Taken before the value is moved out of `read`.
    const int error = read.error();
    return std::pair(std::move(read).value(), error);
  };
  const auto [status, statusError] = Now(DeviceAttribute::kRuntimeStatus);
  const auto [state, stateError] = Now(DeviceAttribute::kPowerState);
  return AwakeFrom(PowerFileOf(root, folder, DeviceAttribute::kRuntimeStatus, status, statusError),
                   PowerFileOf(root, folder, DeviceAttribute::kPowerState, state, stateError));
}

}  // namespace kestrel::platform
