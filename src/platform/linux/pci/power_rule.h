// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_POWER_RULE_H
#define KESTREL_PLATFORM_LINUX_PCI_POWER_RULE_H

#include <kestrel/platform.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/fs/fsroot.h"
#include "platform/linux/pci/device_files.h"

namespace kestrel::platform {

// What one of a device's power files (power/runtime_status, power_state)
// holds for the rule below.
struct PowerFile {
  enum class Kind {
    kAbsent,    // no such name
    kText,      // a regular file: `text`, as a text fact
    kNotKnown,  // something that is no regular file, or a read that failed
  };
  Kind kind = Kind::kAbsent;
  std::string_view text;
  int error = 0;  // kNotKnown: the errno of the look at its name that failed, if one did
};

// The one rule for asleep or awake. Awake: runtime_status `active` or
// `unsupported` (runtime power management off) and power_state `D0`, or one
// file absent and the other saying so. Asleep: `suspended`, `suspending`,
// `resuming`, `error`, or any D state but D0. Not known: neither file there,
// one that is no regular file, or words the rule does not know.
GPUAwake AwakeFrom(const PowerFile& runtimeStatus, const PowerFile& powerState);

// The power file `file` of `folder` for the rule, from what a read of it
// gave (`text`, or `error` when it failed): where the read found no regular
// file, what stands at its name is looked at, without opening it.
PowerFile PowerFileOf(const FsRoot& root, const DeviceFolder& folder, DeviceAttribute file,
                      const std::optional<std::string>& text, int error);

// Asleep or awake with both power files of `folder` read now.
GPUAwake AwakeNow(const FsRoot& root, const DeviceFolder& folder);

}  // namespace kestrel::platform

#endif
