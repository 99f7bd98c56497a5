// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_SUPPORT_WAKING_MACHINE_H
#define KESTREL_TESTS_SUPPORT_WAKING_MACHINE_H

#include <string>
#include <vector>

#include "fixture_tree.h"

namespace kestrel::testing {

// Where the machine's board identifier is, and so its configuration type.
enum class WakingBoard { kDmiType1, kDeviceTreeType2 };

// The NVIDIA module's version the machine carries: before 590.44.01 the
// sleeping GPU's information file wakes it; from then on it does not.
enum class NvidiaModule { kBefore590, kFrom590 };

// What a reader must leave closed on the machine, and what it may read.
struct WakingMachine {
  // Absolute paths of the files and folders whose opening wakes a GPU.
  std::vector<std::string> waking;
  // The information file of the awake NVIDIA GPU, which the reports read.
  std::string awakeInformation;
  // kFrom590: the sleeping NVIDIA GPU's information file, which may be read.
  std::string asleepInformation;
};

// The files in a device folder whose reading resumes the device (a hwmon
// folder wakes it too).
const std::vector<std::string>& WakingDeviceFiles();

// Lays out in `tree` a bridge, an integrated GPU and three discrete GPUs,
// each with firmware node properties (one vendor, 7a11, named in the ID
// database):
//   0000:03:00.0  amdgpu, awake, with every file amdgpu publishes
//   0000:05:00.0  nvidia, awake (active, D0), its information file
//   0001:00:00.0  nvidia, suspended (D3cold), its information file
// Every discrete GPU also holds, as regular files, each file that wakes it
// (config, rom, resource*, the link speed and width files, gpu_busy_percent,
// gpu_metrics, a hwmon folder); dev/dri holds card and render nodes as
// regular files, and sys/kernel/debug a debugfs folder.
// The NVIDIA module is of `module`'s version.
WakingMachine BuildWakingMachine(FixtureTree& tree, WakingBoard board,
                                 NvidiaModule module = NvidiaModule::kBefore590);

}  // namespace kestrel::testing

#endif
