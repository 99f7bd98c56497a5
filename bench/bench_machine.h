// SPDX-License-Identifier: MIT
#ifndef KESTREL_BENCH_BENCH_MACHINE_H
#define KESTREL_BENCH_BENCH_MACHINE_H

#include <string>

namespace kestrel::bench {

// The database the machines carry: the system's full one where it exists.
inline constexpr const char* kSystemIds = "/usr/share/misc/pci.ids";

// Lays out under `root` (which must exist) a type 1 board (DMI) with a host
// bridge, integrated graphics and `gpus` discrete GPUs on buses 1 to `gpus`,
// each with its firmware node, every device with the attribute files and a
// config header so that other readers of sysfs list it too, and the PCI ID
// database copied from `ids` (a small invented one when it cannot be read).
void MakeMachine(const std::string& root, int gpus, const std::string& ids = kSystemIds);

}  // namespace kestrel::bench

#endif
