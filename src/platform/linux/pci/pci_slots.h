// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_PCI_SLOTS_H
#define KESTREL_PLATFORM_LINUX_PCI_PCI_SLOTS_H

#include <string>
#include <string_view>

#include "platform/linux/fs/fsroot.h"
#include "platform/linux/fs/read_result.h"

namespace kestrel::platform {

// The physical slot of the device at `address` ("DDDD:BB:dd.f"): the name
// of the folder of sys/bus/pci/slots/ whose `address` file names the
// device's "DDDD:BB:dd" (the kernel keeps it in memory:
// drivers/pci/slot.c). Absent when no slot names it. `path`: the file
// whose read failed, when one did.
ReadResult<std::string> SlotOf(const FsRoot& root, std::string_view address, std::string& path);

}  // namespace kestrel::platform

#endif
