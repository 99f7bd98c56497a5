// SPDX-License-Identifier: MIT
#include "platform/linux/gpu_properties.h"

#include <cstdint>
#include <string>

namespace kestrel::platform {
namespace {

struct IdAttribute {
  std::string_view property;
  const char* file;
};

constexpr IdAttribute kIdAttributes[] = {
    {"vendor-id", "vendor"},
    {"device-id", "device"},
    {"subsystem-vendor-id", "subsystem_vendor"},
    {"subsystem-id", "subsystem_device"},
    {"revision-id", "revision"},
};

constexpr std::string_view kBusNumber = "pci-bus-number";
constexpr std::string_view kModel = "model";
constexpr std::string_view kRomVersion = "ATY,Rom#";

// A name that can only mean a file directly in the firmware node.
bool IsNodePropertyName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

PropertyValue LittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (auto& byte : bytes) {
    byte = static_cast<char>(value & 0xff);
    value >>= 8;
  }
  return MakeDataValue(std::move(bytes));
}

PropertyValue Text(std::string text) {
  text.push_back('\0');
  return MakeDataValue(std::move(text));
}

}  // namespace

const std::optional<std::string>& GpuProperties::Attribute(const char* file) {
  for (std::size_t i = 0; i < attributesRead_; ++i) {
    if (std::string_view(attributes_[i].first) == file) return attributes_[i].second;
  }
  static_assert(std::tuple_size_v<decltype(attributes_)> == std::size(kIdAttributes) + 1);
  auto& slot = attributes_.at(attributesRead_++);
  slot = {file, failures_.Found(controller_.dir.ReadFile(file))};
  return slot.second;
}

std::optional<std::uint32_t> GpuProperties::HexAttribute(const char* file) {
  const auto& text = Attribute(file);
  if (!text) return std::nullopt;
  return ParseHexAttribute(*text);
}

// Looked for from the device's folder, which answers a missing file in one
// call; else the node's folder is opened at the first property and kept:
// from the device's folder where it is one, in the root where it is a link
// (as on sysfs). Nothing is looked for where the root has no nodes at all.
std::optional<std::string> GpuProperties::NodeFile(std::string_view name) {
  if (!root_.MayHaveFirmwareNodes()) return std::nullopt;
  if (!node_) {
    if (auto below = controller_.dir.ReadBelow(std::string("of_node/").append(name))) {
      return failures_.Found(std::move(*below));
    }
    auto folder = controller_.dir.OpenFolder("of_node");
    node_.emplace(folder ? std::move(*folder)
                         : root_.OpenDirectory(DeviceFile(device(), "of_node")));
  }
  if (!*node_) return failures_.Found(ReadResult<std::string>::Like(*node_));
  return failures_.Found((*node_)->ReadFile(std::string(name).c_str(), &root_));
}

PropertyValue GpuProperties::Model() {
  if (auto bytes = NodeFile(kModel)) return MakeDataValue(std::move(*bytes));
  const auto vendor = HexAttribute("vendor");
  const auto id = HexAttribute("device");
  if (!vendor || !id || *vendor > 0xffff || *id > 0xffff) return nullptr;
  auto name = names_.Lookup(static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*id));
  if (names_.failed()) failures_.Fail();
  return name ? Text(std::move(*name)) : nullptr;
}

PropertyValue GpuProperties::RomVersion() {
  if (auto bytes = NodeFile(kRomVersion)) return MakeDataValue(std::move(*bytes));
  auto text = Attribute("vbios_version");
  if (!text) return nullptr;
  if (text->ends_with('\n')) text->pop_back();
  return Text(std::move(*text));
}

PropertyValue GpuProperties::Copy(std::string_view name) {
  if (name == kBusNumber) return MakeNumberValue(device().address.bus);
  for (const auto& attribute : kIdAttributes) {
    if (name != attribute.property) continue;
    const auto value = HexAttribute(attribute.file);
    return value ? LittleEndian32(*value) : nullptr;
  }
  if (name == kModel) return Model();
  if (name == kRomVersion) return RomVersion();
  if (!IsNodePropertyName(name)) return nullptr;
  auto bytes = NodeFile(name);
  return bytes ? MakeDataValue(std::move(*bytes)) : nullptr;
}

std::vector<std::string_view> AttributePropertyNames() {
  std::vector<std::string_view> names = {kBusNumber};
  for (const auto& attribute : kIdAttributes) names.push_back(attribute.property);
  names.insert(names.end(), {kModel, kRomVersion});
  return names;
}

}  // namespace kestrel::platform
