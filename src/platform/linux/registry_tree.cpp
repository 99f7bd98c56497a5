// SPDX-License-Identifier: MIT
#include "platform/linux/registry_tree.h"

#include <cerrno>
#include <string>
#include <tuple>

namespace kestrel::platform {
namespace {

// Picks what a filesystem root offers as its registry entry and reads properties from it.
// FindRegistryRoot settles the kind, which SearchRegistry then takes to choose between walking the
// device tree and answering the one DMI property. Absence and failure stay apart in ReadResult all
// the way up, so a read error is not reported as a missing property.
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

  ReadResult<std::string> In(const std::string& dir, int depth) {
    using Bytes = ReadResult<std::string>;
    const auto entries = root_.ListDirectory(dir, Links::kNever);
    if (!entries) return Bytes::Like(entries);
    // Counted over the whole search, not per directory, and checked before any name here is
    // compared.
    seen_ += entries->size();
    if (seen_ > kMaxSearchEntries) return Bytes::Failed(EOVERFLOW);
    for (const auto& entry : *entries) {
      if (entry.type != EntryType::kRegular || entry.name != key_) continue;
      auto bytes = root_.ReadFile(dir + "/" + entry.name, Links::kNever);
      // A listed file that is gone when read counts as absent and the search goes on; a value or a
      // failure ends it.
      if (!bytes.absent()) return bytes;
    }
    // The base is depth 0, so a directory at kMaxSearchDepth still has its own files checked, but
    // not its children.
    if (!recursive_ || depth >= kMaxSearchDepth) return Bytes::Absent();
    for (const auto& entry : *entries) {
      if (entry.type != EntryType::kDirectory) continue;
      auto bytes = In(dir + "/" + entry.name, depth + 1);
      if (!bytes.absent()) return bytes;
    }
    return Bytes::Absent();
  }

 private:
  const FsRoot& root_;
  std::string_view key_;
  bool recursive_;
  std::size_t seen_ = 0;
};

// board_name without the line feed the kernel ends it with, as text.
ReadResult<std::string> DmiBoardId(const FsRoot& root) {
  auto name = root.ReadFile(kDmiBoardName);
  if (!name) return name;
  if (name->ends_with('\n')) name->pop_back();
  // Ends the text as device tree strings end: "ABC\n" becomes "ABC" and a zero byte, four bytes in
  // all.
  name->push_back('\0');
  return name;
}

}  // namespace

ReadResult<RegistryRoot> FindRegistryRoot(const FsRoot& root) {
  for (const auto& [path, kind, links] :
       {std::tuple{kDeviceTreeBase, RegistryRoot::kDeviceTree, Links::kNever},
        std::tuple{kDmiDir, RegistryRoot::kDmi, Links::kFollowInRoot}}) {
    const auto directory = root.IsDirectory(path, links);
    if (directory) return kind;
    // Falling through to DMI here could hide a device tree that exists but could not be examined.
    if (directory.failed()) return ReadResult<RegistryRoot>::Like(directory);
  }
  return ReadResult<RegistryRoot>::Absent();
}

ReadResult<PropertyValue> SearchRegistry(const FsRoot& root, RegistryRoot entry,
                                         std::string_view key, bool recursive) {
  auto bytes =
      entry == RegistryRoot::kDmi
          ? (key == kBoardIdProperty ? DmiBoardId(root) : ReadResult<std::string>::Absent())
          : TreeSearch(root, key, recursive).In(std::string(kDeviceTreeBase), 0);
  if (!bytes) return ReadResult<PropertyValue>::Like(bytes);
  return MakeDataValue(std::move(*bytes));
}

}  // namespace kestrel::platform
