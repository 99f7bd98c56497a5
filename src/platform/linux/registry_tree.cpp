// SPDX-License-Identifier: MIT
#include "platform/linux/registry_tree.h"

#include <string>

namespace kestrel::platform {
namespace {

constexpr std::string_view kDeviceTreeBase = "sys/firmware/devicetree/base";
constexpr std::string_view kDmiDir = "sys/class/dmi/id";
constexpr std::string_view kDmiBoardName = "sys/class/dmi/id/board_name";
constexpr std::string_view kBoardIdProperty = "board-id";

// One depth-first search of the device tree for a file named `key`. A node's
// own properties come before its children; links are neither read nor
// descended into, and nothing is opened through one.
class TreeSearch {
 public:
  TreeSearch(const FsRoot& root, std::string_view key, bool recursive)
      : root_(root), key_(key), recursive_(recursive) {}

  std::optional<std::string> In(const std::string& dir, int depth) {
    const auto entries = root_.ListDirectory(dir, Links::kNever);
    if (!entries || seen_ >= kMaxSearchEntries) return std::nullopt;
    seen_ += entries->size();
    for (const auto& entry : *entries) {
      if (entry.type != EntryType::kRegular || entry.name != key_) continue;
      if (auto bytes = root_.ReadFile(dir + "/" + entry.name, Links::kNever))
        return std::move(bytes).value();
    }
    if (!recursive_ || depth >= kMaxSearchDepth) return std::nullopt;
    for (const auto& entry : *entries) {
      if (entry.type != EntryType::kDirectory) continue;
      if (auto bytes = In(dir + "/" + entry.name, depth + 1)) return bytes;
    }
    return std::nullopt;
  }

 private:
  const FsRoot& root_;
  std::string_view key_;
  bool recursive_;
  std::size_t seen_ = 0;
};

// board_name without the line feed the kernel ends it with, as text.
PropertyValue DmiBoardId(const FsRoot& root) {
  auto name = root.ReadFile(kDmiBoardName);
  if (!name) return nullptr;
  if (name->ends_with('\n')) name->pop_back();
  name->push_back('\0');
  return MakeDataValue(std::move(*name));
}

}  // namespace

std::optional<RegistryRoot> FindRegistryRoot(const FsRoot& root) {
  if (root.IsDirectory(kDeviceTreeBase, Links::kNever)) return RegistryRoot::kDeviceTree;
  if (root.IsDirectory(kDmiDir)) return RegistryRoot::kDmi;
  return std::nullopt;
}

PropertyValue SearchRegistry(const FsRoot& root, RegistryRoot entry, std::string_view key,
                             bool recursive) {
  if (entry == RegistryRoot::kDmi) return key == kBoardIdProperty ? DmiBoardId(root) : nullptr;
  auto bytes = TreeSearch(root, key, recursive).In(std::string(kDeviceTreeBase), 0);
  return bytes ? MakeDataValue(std::move(*bytes)) : nullptr;
}

}  // namespace kestrel::platform
