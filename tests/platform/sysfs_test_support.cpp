// SPDX-License-Identifier: MIT
#include "sysfs_test_support.h"

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <ostream>

#include "platform/linux/fs/fsroot.h"

namespace kestrel::platform {

// Turns what the platform calls return into plain values that tests can compare and print.
// Property values go through Observe, which copies their content out and then releases them, so
// the results of ViewMachine and PropertyOfEachGpu outlive the roster they came from.
// SearchBoardId does the same for a registry lookup. GoogleTest finds the PrintTo overloads by
// argument-dependent lookup, so each stands in the namespace of the type it prints.
void PrintTo(Resolution resolution, std::ostream* out) {
  *out << testing::ResolutionName(resolution);
}

}  // namespace kestrel::platform

namespace kestrel::testing {

std::string ResolutionName(platform::Resolution resolution) {
  return resolution == platform::Resolution::kKernelFirst ? "Openat2" : "ComponentWise";
}

std::size_t OpenDescriptorCount() {
  // The iterator keeps a descriptor of its own open on the directory while it counts, so the
  // result includes that one. It cancels out when two counts are compared.
  const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

Observed Observe(PropertyValue value) {
  if (value == nullptr) return Observed::Absent();
  Observed observed;
  if (PropertyValueIsData(value)) {
    const auto* bytes = reinterpret_cast<const char*>(PropertyValueGetBytePtr(value));
    // The explicit length keeps embedded and trailing zero bytes, and the copy has to be made
    // before the release below.
    observed =
        Observed::Data(std::string(bytes, static_cast<std::size_t>(PropertyValueGetLength(value))));
  } else if (PropertyValueGetLength(value) == 8) {
    // Among values that are not data, a length of 8 is what tells a number from the other kinds.
    observed = Observed::Number(PropertyValueGetInt32(value));
  } else {
    observed.kind = Observed::Kind::kOther;
  }
  PropertyValueRelease(value);
  return observed;
}

std::string LittleEndian32(std::uint32_t value) {
  std::string bytes;
  // The low byte goes first: 0x3c4d gives 4d 3c 00 00.
  for (int i = 0; i < 4; ++i, value >>= 8) bytes.push_back(static_cast<char>(value & 0xff));
  return bytes;
}

void PrintTo(const Observed& observed, std::ostream* out) {
  switch (observed.kind) {
    case Observed::Kind::kAbsent:
      *out << "absent";
      return;
    case Observed::Kind::kNumber:
      *out << "number " << observed.number;
      return;
    case Observed::Kind::kOther:
      *out << "other";
      return;
    case Observed::Kind::kData:
      break;
  }
  *out << "data";
  for (const char c : observed.bytes) {
    char hex[4];
    // A space, two digits and the terminator fill the four chars. Without the cast, a negative
    // char such as 0xe9 would widen to ffffffe9 and be cut short.
    std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(c));
    *out << hex;
  }
}

void PrintTo(const GpuView& view, std::ostream* out) {
  *out << "{discrete " << view.discrete << ", service " << view.hasService << ", bus ";
  PrintTo(view.bus, out);
  *out << ", device-id ";
  PrintTo(view.deviceId, out);
  *out << "}";
}

std::vector<GpuView> ViewGpus(GPURosterRef roster) {
  std::vector<GpuView> views;
  GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
    const RegistryObjectRef service = GPURosterGPUCopyRegistryService(gpu, 0);
    RegistryObjectRelease(service);
    // The service handle is only compared with zero here, which stays valid after its release.
    views.push_back({GPURosterGPUIsDiscrete(gpu), service != 0,
                     Observe(GPURosterGPUCopyProperty(gpu, 0, "pci-bus-number")),
                     Observe(GPURosterGPUCopyProperty(gpu, 0, "device-id"))});
  });
  return views;
}

std::optional<std::vector<GpuView>> ViewMachine() {
  GPURosterRef roster = GPURosterOpen();
  if (roster == nullptr) return std::nullopt;
  auto views = ViewGpus(roster);
  GPURosterClose(roster);
  return views;
}

std::vector<Observed> PropertyOfEachGpu(const char* name) {
  std::vector<Observed> values;
  GPURosterRef roster = GPURosterOpen();
  GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
    values.push_back(Observe(GPURosterGPUCopyProperty(gpu, 0, name)));
  });
  GPURosterClose(roster);
  return values;
}

Observed SearchBoardId(std::uint32_t options) {
  const RegistryObjectRef root =
      RegistryEntryFromPath(kRegistryDefaultConnection, kDeviceTreeRootPath);
  if (root == 0) return Observed::Absent();
  StringValue key = StringValueCreate("board-id");
  const PropertyValue value =
      RegistryEntrySearchProperty(root, kDeviceTreePlane, key, kDefaultValueAllocator, options);
  StringValueRelease(key);
  RegistryObjectRelease(root);
  // The value is read after the key and the root are released; Observe then releases the value
  // itself.
  return Observe(value);
}

}  // namespace kestrel::testing
