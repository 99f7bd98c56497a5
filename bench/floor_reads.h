// SPDX-License-Identifier: MIT
#ifndef KESTREL_BENCH_FLOOR_READS_H
#define KESTREL_BENCH_FLOOR_READS_H

#include <string>

namespace kestrel::bench {

// "The floor": a plain reader that opens, reads and closes the files a report
// reads, with no library around it. "The safe floor" looks at each file's type
// (fstatat, no link followed) before it opens it: the least a reader that never
// opens a FIFO or a device node can do on a tree that is not sysfs.
struct Floor {
  std::string root;              // "" for this machine's own files
  bool lookFirst = false;        // the safe floor
  bool everyDeviceAGpu = false;  // as the bench's own build counts devices
  // False where the machine has no firmware nodes (sysfs without
  // firmware/devicetree/base): then no report looks for a GPU's node files.
  bool firmwareNodes = true;
};

// What the static report, the firmware list and get_SSID read.
void FloorStatic(const Floor& floor);
void FloorFirmware(const Floor& floor);
void FloorSSID(const Floor& floor);

}  // namespace kestrel::bench

#endif
