// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_PLATFORM_SYSFS_TEST_SUPPORT_H
#define KESTREL_TESTS_PLATFORM_SYSFS_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "open_log.h"
#include "platform/linux/fs/resolve_in_root.h"

namespace kestrel::platform {
void PrintTo(Resolution resolution, std::ostream* out);
}  // namespace kestrel::platform

namespace kestrel::testing {

// Selects how paths are resolved while it lives, so that a suite runs once
// with the kernel's openat2 and once with the component-wise fallback.
class ScopedResolution {
 public:
  explicit ScopedResolution(platform::Resolution resolution) {
    platform::SetResolution(resolution);
  }
  ~ScopedResolution() { platform::SetResolution(platform::Resolution::kKernelFirst); }
  ScopedResolution(const ScopedResolution&) = delete;
  ScopedResolution& operator=(const ScopedResolution&) = delete;
};

inline const auto kBothResolutions =
    ::testing::Values(platform::Resolution::kKernelFirst, platform::Resolution::kComponentWise);

std::string ResolutionName(platform::Resolution resolution);
// Names the instances of a suite whose parameter is the resolution.
struct ResolutionParamName {
  std::string operator()(const ::testing::TestParamInfo<platform::Resolution>& info) const {
    return ResolutionName(info.param);
  }
};

// The number of descriptors this process has open.
std::size_t OpenDescriptorCount();

// A property value as the tests compare it; releases the value it reads.
struct Observed {
  enum class Kind { kAbsent, kData, kNumber, kOther } kind = Kind::kAbsent;
  std::string bytes;
  std::int32_t number = 0;

  static Observed Absent() { return {}; }
  static Observed Data(std::string bytes) { return {Kind::kData, std::move(bytes), 0}; }
  static Observed Text(const std::string& text) { return Data(text + '\0'); }
  static Observed Number(std::int32_t n) { return {Kind::kNumber, {}, n}; }
  bool operator==(const Observed&) const = default;
};
Observed Observe(PropertyValue value);
// A number's 4 bytes, least significant first.
std::string LittleEndian32(std::uint32_t value);
void PrintTo(const Observed& observed, std::ostream* out);

// What one pass over a connection shows of a GPU.
struct GpuView {
  bool discrete;
  bool hasService;
  Observed bus;       // "pci-bus-number"
  Observed deviceId;  // "device-id"
  bool operator==(const GpuView&) const = default;
};
void PrintTo(const GpuView& view, std::ostream* out);

// Every GPU of `roster` in the order offered. Service references are
// released; the values read are too.
std::vector<GpuView> ViewGpus(GPURosterRef roster);
// Opens a connection, views it and closes it; none when it does not open.
std::optional<std::vector<GpuView>> ViewMachine();
// One property of every GPU, in order, through a fresh connection.
std::vector<Observed> PropertyOfEachGpu(const char* name);
// The board identifier as the board code searches it: root entry, recursive
// search, release. Absent when there is no root entry.
Observed SearchBoardId(std::uint32_t options = kRegistrySearchRecursively);

}  // namespace kestrel::testing

#endif
