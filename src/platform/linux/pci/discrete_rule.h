// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_DISCRETE_RULE_H
#define KESTREL_PLATFORM_LINUX_PCI_DISCRETE_RULE_H

#include <kestrel/platform.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/fs/fsroot.h"
#include "platform/linux/fs/read_failures.h"
#include "platform/linux/pci/device_files.h"
#include "platform/linux/pci/pci_parse.h"

namespace kestrel::platform {

// What says whether a display controller is a GPU users mean.
struct DiscreteFacts {
  PciAddress address{};
  std::optional<std::uint32_t> vendor;
  std::optional<std::uint32_t> device;
  std::optional<std::string> driver;            // the `driver` link's last name
  std::optional<std::string> physicalFunction;  // the `physfn` link's last name
  bool boardFile = false;                       // amdgpu published a board file
};

struct DiscreteVerdict {
  DiscreteReason reason = DiscreteReason::kDiscrete;
  std::string physicalFunction;  // kVirtualFunction: its physical function's address
  bool discrete() const { return reason == DiscreteReason::kDiscrete; }
};

// Not discrete, first rule first: a virtual function (it has a physfn link);
// a management or emulated adapter, by its bound driver or else its ids; an
// APU's graphics where amdgpu is bound and published none of its board
// files; anything on bus 0 of domain 0. Everything else is discrete.
DiscreteVerdict JudgeDiscrete(const DiscreteFacts& facts);

// `facts` completed from the device's folder (the physfn link, and the board
// files where amdgpu is bound), then judged. A read that failed is told to
// `failures` and judged as absent: the connection is failed then anyway.
DiscreteVerdict JudgeDiscrete(const FsRoot& root, const DeviceFolder& folder, DiscreteFacts facts,
                              ReadFailures& failures);

}  // namespace kestrel::platform

#endif
