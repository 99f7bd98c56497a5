// SPDX-License-Identifier: MIT
#include "platform/linux/pci/device_files.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "platform/gpu_fact_table.h"
#include "platform/linux/fs/path_steps.h"

namespace kestrel::platform {
namespace {

using facts::Fact;
using facts::kFacts;
using facts::Source;

// In the order of DeviceAttribute.
constexpr std::array<const char*, kDeviceAttributeCount> kFileNames = {
    "class",
    "vendor",
    "device",
    "subsystem_vendor",
    "subsystem_device",
    "revision",
    "power_state",
    "power/runtime_status",
    "vbios_version",
    "vbios_build",
    "unique_id",
    "product_name",
    "product_number",
    "serial_number",
    "mem_info_vram_total",
    "numa_node",
    "boot_vga",
    "boot_display",
    "removable",
    "d3cold_allowed",
    "power/control",
    "mem_info_vram_vendor",
};

constexpr bool IsReadableFile(std::string_view name) {
  return std::ranges::find(kFileNames, name) != kFileNames.end();
}

// Every file the fact table reads is one of the readable files, and every
// readable file but `class` (which finds the display controllers) is one
// the table reads.
constexpr bool ReadsFile(const Fact& fact) {
  return fact.source == Source::kFile || fact.source == Source::kRom ||
         fact.source == Source::kUniqueId;
}
static_assert(std::ranges::all_of(kFacts, [](const Fact& fact) {
  return !ReadsFile(fact) || IsReadableFile(fact.where);
}));
static_assert(std::ranges::all_of(kFileNames, [](std::string_view name) {
  return name == "class" || std::ranges::any_of(kFacts, [&](const Fact& fact) {
           return ReadsFile(fact) && fact.where == name;
         });
}));

constexpr std::string_view kFirmwareDir = "/fw_version";
constexpr std::string_view kFirmwareSuffix = "_fw_version";

// In the order of BoardFile.
constexpr std::array<const char*, std::size(kBoardFiles)> kBoardFileNames = {
    "board_info",
    "mem_busy_percent",
    "pp_features",
};

constexpr std::string_view kNodeDir = "/of_node";
constexpr std::string_view kDeviceTree = "sys/firmware/devicetree/base/";

// The names a device folder holds that are never opened (see
// device_files.h), as whole names, prefixes and suffixes, the board files
// among them: no firmware node answers them either, wherever it leads.
constexpr std::string_view kNeverNames[] = {
    "config", "rom", "gpu_busy_percent", "gpu_metrics", "pcie_replay_count", "hwmon"};
constexpr std::string_view kNeverPrefixes[] = {"resource"};
constexpr std::string_view kNeverSuffixes[] = {"_link_speed", "_link_width"};

bool IsNeverReadName(std::string_view name) {
  return std::ranges::find(kNeverNames, name) != std::end(kNeverNames) ||
         std::ranges::find(kBoardFileNames, name) != std::end(kBoardFileNames) ||
         std::ranges::any_of(kNeverPrefixes, [&](auto start) { return name.starts_with(start); }) ||
         std::ranges::any_of(kNeverSuffixes, [&](auto end) { return name.ends_with(end); });
}

// A name that can only mean a file directly in the firmware node.
bool IsNodeFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && !IsNeverReadName(name);
}

// Where a firmware node may lead: into the device tree, or to a folder of
// its own named as the node (as a hand-made tree lays one out in the device
// folder). Never to a device's folder, its own (`of_node -> .`) or another's,
// whose files are not all for opening.
bool IsFirmwareNodeFolder(std::string_view reached) {
  return reached.starts_with(kDeviceTree) || reached.ends_with(kNodeDir);
}

}  // namespace

std::string_view FileName(DeviceAttribute attribute) {
  return kFileNames.at(static_cast<std::size_t>(attribute));
}

std::optional<DeviceAttribute> AttributeOfFile(std::string_view name) {
  const auto found = std::ranges::find(kFileNames, name);
  if (found == kFileNames.end()) return std::nullopt;
  return static_cast<DeviceAttribute>(found - kFileNames.begin());
}

std::string_view BoardFileName(BoardFile file) {
  return kBoardFileNames.at(static_cast<std::size_t>(file));
}

ReadResult<DeviceFolder> DeviceFolder::Open(const FsRoot& root, std::string path) {
  if (root.ReadsOnSysfs(path)) return DeviceFolder(std::move(path));
  auto dir = root.OpenDirectory(std::move(path));
  if (!dir) return ReadResult<DeviceFolder>::Like(dir);
  return DeviceFolder(std::move(*dir));
}

ReadResult<const Directory*> DeviceFolder::Opened(const FsRoot& root) const {
  if (!dir_) {
    auto dir = root.OpenDirectory(named_);
    if (!dir) return ReadResult<const Directory*>::Like(dir);
    dir_ = std::move(*dir);
  }
  return &*dir_;
}

// A file in a subfolder is resolved in the root, so that a link standing in
// for the subfolder cannot lead out of it.
ReadResult<std::string> DeviceFolder::Read(const FsRoot& root, DeviceAttribute attribute) const {
  const std::string_view name = FileName(attribute);
  const bool inFolder = name.find('/') == std::string_view::npos;
  const bool byPath = !named_.empty() && (!inFolder || !std::exchange(readByPath_, true));
  if (inFolder && !byPath) {
    const auto dir = Opened(root);
    if (!dir) return ReadResult<std::string>::Like(dir);
    return (*dir)->ReadFile(name.data());  // the names are literals, zero-terminated
  }
  const std::string file = std::string(path()).append("/").append(name);
  return byPath ? root.ReadDeviceFile(file) : root.ReadFile(file);
}

ReadResult<EntryType> DeviceFolder::TypeOf(const FsRoot& root, DeviceAttribute attribute) const {
  const auto dir = Opened(root);
  if (!dir) return ReadResult<EntryType>::Like(dir);
  return (*dir)->TypeBelow(FileName(attribute).data());  // literals, zero-terminated
}

ReadResult<std::string> DeviceFolder::LinkName(const FsRoot& root, const char* name) const {
  const auto dir = Opened(root);
  if (!dir) return ReadResult<std::string>::Like(dir);
  auto target = (*dir)->ReadLink(name);
  if (!target) return target;
  while (target->ends_with('/')) target->pop_back();
  target->erase(0, target->rfind('/') + 1);  // npos + 1 is 0: no slash, nothing erased
  if (target->empty() || *target == "." || *target == "..") {
    return ReadResult<std::string>::Absent();
  }
  return target;
}

ReadResult<std::string> DeviceFolder::Driver(const FsRoot& root) const {
  return LinkName(root, "driver");
}

ReadResult<std::string> DeviceFolder::PhysicalFunction(const FsRoot& root) const {
  return LinkName(root, "physfn");
}

ReadResult<std::string> DeviceFolder::IommuGroup(const FsRoot& root) const {
  return LinkName(root, "iommu_group");
}

// Each file is resolved in the root, so that a link standing in for the
// folder or a file cannot lead out of it.
ReadResult<std::vector<std::pair<std::string, std::string>>> DeviceFolder::FirmwareVersions(
    const FsRoot& root, std::string& failedPath) const {
  using Versions = std::vector<std::pair<std::string, std::string>>;
  const std::string dir = std::string(path()).append(kFirmwareDir);
  const auto entries = root.ListDirectory(dir);
  if (entries.failed()) failedPath = dir;
  if (!entries) return ReadResult<Versions>::Like(entries);
  Versions versions;
  for (const auto& entry : *entries) {
    if (!entry.name.ends_with(kFirmwareSuffix) || entry.name.size() == kFirmwareSuffix.size()) {
      continue;
    }
    std::string file = std::string(dir).append("/").append(entry.name);
    auto read = root.ReadFile(file);
    if (read.failed()) {
      failedPath = std::move(file);
      return ReadResult<Versions>::Like(read);
    }
    if (!read) continue;
    versions.emplace_back(entry.name.substr(0, entry.name.size() - kFirmwareSuffix.size()),
                          std::move(*read));
  }
  std::ranges::sort(versions);
  return versions;
}

ReadResult<bool> DeviceFolder::Has(const FsRoot& root, BoardFile file) const {
  const auto dir = Opened(root);
  if (!dir) return ReadResult<bool>::Like(dir);
  const auto type = (*dir)->TypeBelow(BoardFileName(file).data());  // literals, zero-terminated
  if (type.failed()) return ReadResult<bool>::Like(type);
  return type.found();
}

ReadResult<bool> DeviceFolder::NodeMayBeRead(const FsRoot& root) const {
  if (!node_) node_ = JudgeNode(root);
  return *node_;
}

// A node that is no link is the device's own folder named so, or nothing; a
// link is judged by the folder it leads to.
ReadResult<bool> DeviceFolder::JudgeNode(const FsRoot& root) const {
  const auto dir = Opened(root);
  if (!dir) return ReadResult<bool>::Like(dir);
  const auto link = (*dir)->ReadLink(kNodeDir.data() + 1);
  if (link.failed()) return ReadResult<bool>::Like(link);
  if (!link) return true;
  const auto reached = DirectoryReached(root, std::string(path()).append(kNodeDir));
  if (!reached) return ReadResult<bool>::Like(reached);
  return IsFirmwareNodeFolder(*reached);
}

ReadResult<std::string> DeviceFolder::ReadNodeFile(const FsRoot& root,
                                                   std::string_view name) const {
  if (!IsNodeFileName(name) || !root.MayHaveFirmwareNodes()) {
    return ReadResult<std::string>::Absent();
  }
  const auto node = NodeMayBeRead(root);
  if (!node || !*node) return ReadResult<std::string>::Like(node);
  std::string file;
  file.reserve(path().size() + kNodeDir.size() + name.size() + 1);
  file.append(path()).append(kNodeDir).append("/").append(name);
  // A node that is a folder of the device's own is read below it; one that
  // is a link (as on sysfs) is resolved in the root.
  if (named_.empty()) {
    if (auto below = dir_->ReadBelow(file.c_str() + path().size() + 1)) return std::move(*below);
  }
  return root.ReadFile(file);
}

ReadResult<std::vector<DirectoryEntry>> DeviceFolder::ListNode(const FsRoot& root) const {
  const auto node = NodeMayBeRead(root);
  if (!node || !*node) return ReadResult<std::vector<DirectoryEntry>>::Like(node);
  auto entries = root.ListDirectory(std::string(path()).append(kNodeDir));
  if (entries)
    std::erase_if(*entries, [](const auto& entry) { return !IsNodeFileName(entry.name); });
  return entries;
}

std::string NvidiaInformationPath(std::string_view address) {
  return std::string("proc/driver/nvidia/gpus/").append(address).append("/information");
}

}  // namespace kestrel::platform
