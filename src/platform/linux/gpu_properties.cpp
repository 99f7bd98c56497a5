// SPDX-License-Identifier: MIT
#include "platform/linux/gpu_properties.h"

#include <cstdint>
#include <string>

namespace kestrel::platform {
namespace {

using A = DeviceAttribute;

struct IdAttribute {
  std::string_view property;
  DeviceAttribute file;
};

// Copy and AttributePropertyNames both walk this table, so a new row is answered and listed at
// once.
constexpr IdAttribute kIdAttributes[] = {
    {"vendor-id", A::kVendor},
    {"device-id", A::kDevice},
    {"subsystem-vendor-id", A::kSubsystemVendor},
    {"subsystem-id", A::kSubsystemDevice},
    {"revision-id", A::kRevision},
};

// The files answered as their text.
constexpr IdAttribute kTextAttributes[] = {
    {"power-state", A::kPowerState},       {"runtime-status", A::kRuntimeStatus},
    {"rom-part-number", A::kVbiosVersion}, {"rom-build", A::kVbiosBuild},
    {"product-name", A::kProductName},     {"product-number", A::kProductNumber},
    {"serial-number", A::kSerialNumber},   {"vram-total", A::kVramTotal},
};

constexpr std::string_view kBusNumber = "pci-bus-number";
constexpr std::string_view kModel = "model";
constexpr std::string_view kRomVersion = "ATY,Rom#";
constexpr std::string_view kDriver = "driver";
constexpr std::string_view kUniqueId = "unique-id";
constexpr std::string_view kNvidiaDriver = "nvidia";

// Shifts the lowest byte out first, so the result does not depend on the host's byte order: 0x10de
// becomes de 10 00 00.
PropertyValue LittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (auto& byte : bytes) {
    byte = static_cast<char>(value & 0xff);
    value >>= 8;
  }
  return MakeDataValue(std::move(bytes));
}

// The terminating zero is part of the data, so "D0" is answered as three bytes.
PropertyValue Text(std::string text) {
  text.push_back('\0');
  return MakeDataValue(std::move(text));
}

// A copy of text kept for the connection, in one allocation.
PropertyValue TextCopy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + 1);
  bytes.append(text);
  return Text(std::move(bytes));
}

PropertyValue TextOrNull(const std::optional<std::string_view>& text) {
  return text ? TextCopy(*text) : nullptr;
}

// Drops one line feed at most. The result views the caller's text and must not outlive it.
std::string_view WithoutLineFeed(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Reads the file even if it was read before, and replaces the stored text. The attribute counts as
// read after a failure too, so Attribute does not try again; the answer is false only for a
// failure, not for an absent file.
bool GpuProperties::ReadAttribute(DeviceAttribute attribute) {
  const auto at = static_cast<std::size_t>(attribute);
  auto read = folder().Read(root_, attribute);
  // Asked before the result is moved into Found below.
  const bool failed = read.failed();
  attributesRead_.set(at);
  attributes_.at(at) = failures_.Found(std::move(read));
  return !failed;
}

// The reference is to the stored slot, so a later ReadAttribute of the same attribute, as Awake
// makes, changes the text behind it and ends views into it.
const std::optional<std::string>& GpuProperties::Attribute(DeviceAttribute attribute) {
  const auto at = static_cast<std::size_t>(attribute);
  if (!attributesRead_.test(at)) ReadAttribute(attribute);
  return attributes_.at(at);
}

std::optional<std::uint32_t> GpuProperties::HexAttribute(DeviceAttribute attribute) {
  const auto& text = Attribute(attribute);
  if (!text) return std::nullopt;
  return ParseHexAttribute(*text);
}

// An empty file, or one with a line feed alone, counts as absent. The view points into the stored
// attribute.
std::optional<std::string_view> GpuProperties::TextAttribute(DeviceAttribute attribute) {
  const auto& text = Attribute(attribute);
  if (!text || WithoutLineFeed(*text).empty()) return std::nullopt;
  return WithoutLineFeed(*text);
}

const std::optional<std::string>& GpuProperties::Driver() {
  // The flag is set before the read, so a missing driver or a failed read is also remembered and
  // not looked for again.
  if (!std::exchange(driverRead_, true)) driver_ = failures_.Found(folder().Driver(root_));
  return driver_;
}

// Judged on the first call and kept; ids or a driver that could not be found go in as empty
// optionals.
const DiscreteVerdict& GpuProperties::Discrete() {
  if (!discrete_) {
    discrete_ = JudgeDiscrete(
        root_, folder(),
        {device().address, HexAttribute(A::kVendor), HexAttribute(A::kDevice), Driver(), {}, false},
        failures_);
  }
  return *discrete_;
}

// Both power files anew: what a property read earlier said may be stale. A
// GPU suspending, resuming or in D1 to D3 is asleep for this purpose, and so
// is one whose power files could not be read.
bool GpuProperties::Awake() {
  if (!ReadAttribute(A::kRuntimeStatus) || !ReadAttribute(A::kPowerState)) return false;
  const auto& status = Attribute(A::kRuntimeStatus);
  const auto& state = Attribute(A::kPowerState);
  // A power file that is absent, rather than failing to read, does not count against the GPU: with
  // neither file present it is awake.
  return (!status || WithoutLineFeed(*status) == "active") &&
         (!state || WithoutLineFeed(*state) == "D0");
}

const NvidiaInformation& GpuProperties::Information() {
  if (information_) return *information_;
  // Filled before the checks, so each early return leaves an empty record that stands for the
  // connection. A GPU found asleep here is not asked again later.
  information_.emplace();
  // The driver is compared first, so other GPUs are spared the fresh reads of their power files.
  // An absent driver compares unequal.
  if (Driver() != kNvidiaDriver || !Awake()) return *information_;
  if (const auto text = failures_.Found(root_.ReadFile(NvidiaInformationPath(device().name)))) {
    information_ = ParseNvidiaInformation(*text);
  }
  return *information_;
}

// Resolved anew each time: on machines without firmware nodes that is the one
// call that finds none, and a report asks few node properties of a GPU.
std::optional<std::string> GpuProperties::NodeFile(std::string_view name) {
  return failures_.Found(folder().ReadNodeFile(root_, name));
}

PropertyValue GpuProperties::Model() {
  if (auto bytes = NodeFile(kModel)) return MakeDataValue(std::move(*bytes));
  const auto vendor = HexAttribute(A::kVendor);
  const auto id = HexAttribute(A::kDevice);
  // The lookup takes 16-bit ids. Without this check the casts would cut 0x11002 down to 0x1002 and
  // could name another device.
  if (!vendor || !id || *vendor > 0xffff || *id > 0xffff) return nullptr;
  auto name = names_.Lookup(static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*id));
  // Asked after the lookup, so that a database that could not be read is reported as a failure and
  // not taken for an unknown device.
  if (names_.failed()) failures_.Fail();
  return name ? Text(std::move(*name)) : nullptr;
}

// The node's bytes go out unchanged, while text from the other two sources gets a terminating
// zero. The information file is consulted only when the attribute is absent, as that may need the
// GPU awake.
PropertyValue GpuProperties::RomVersion() {
  if (auto bytes = NodeFile(kRomVersion)) {
    return MakeDataValue(std::move(*bytes));
  }
  if (const auto& text = Attribute(A::kVbiosVersion)) return TextCopy(WithoutLineFeed(*text));
  return TextOrNull(Information().videoBios);
}

PropertyValue GpuProperties::UniqueId() {
  if (const auto text = TextAttribute(A::kUniqueId)) return TextCopy(*text);
  return TextOrNull(Information().uuid);
}

// The order of the tests decides which source wins. A name matched before the last step returns
// there even when its value is null, so an absent vendor file does not fall through to a node file
// called "vendor-id".
PropertyValue GpuProperties::Copy(std::string_view name) {
  if (name == kBusNumber) return MakeNumberValue(device().address.bus);
  for (const auto& attribute : kIdAttributes) {
    if (name != attribute.property) continue;
    const auto value = HexAttribute(attribute.file);
    return value ? LittleEndian32(*value) : nullptr;
  }
  for (const auto& attribute : kTextAttributes) {
    if (name == attribute.property) return TextOrNull(TextAttribute(attribute.file));
  }
  if (name == kModel) return Model();
  if (name == kRomVersion) return RomVersion();
  if (name == kUniqueId) return UniqueId();
  if (name == kDriver) return TextOrNull(Driver());
  auto bytes = NodeFile(name);
  return bytes ? MakeDataValue(std::move(*bytes)) : nullptr;
}

// The views point at constants with static storage, so they stay valid after the vector is gone.
std::vector<std::string_view> AttributePropertyNames() {
  std::vector<std::string_view> names = {kBusNumber};
  for (const auto& attribute : kIdAttributes) names.push_back(attribute.property);
  names.insert(names.end(), {kModel, kRomVersion});
  for (const auto& attribute : kTextAttributes) names.push_back(attribute.property);
  names.insert(names.end(), {kUniqueId, kDriver});
  return names;
}

}  // namespace kestrel::platform
