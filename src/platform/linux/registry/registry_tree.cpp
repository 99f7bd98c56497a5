// SPDX-License-Identifier: MIT
#include "platform/linux/registry/registry_tree.h"

#include <cerrno>
#include <string>

#include "platform/board_id_bound.h"
#include "platform/linux/fs/read_at.h"

namespace kestrel::platform {
namespace {

constexpr std::string_view kDeviceTreeBase = "sys/firmware/devicetree/base";
constexpr std::string_view kDmiDir = "sys/class/dmi/id";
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
    seen_ += entries->size();
    if (seen_ > kMaxSearchEntries) return Bytes::Failed(EOVERFLOW);
    for (const auto& entry : *entries) {
      if (entry.type != EntryType::kRegular || entry.name != key_) continue;
      auto bytes = root_.ReadFile(dir + "/" + entry.name, Links::kNever);
      if (!bytes.absent()) return bytes;
    }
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

// board_name without the line feed the kernel ends it with, as text; absent
// when it is longer than an identifier can be, which the read stops at.
ReadResult<std::string> DmiBoardId(const Directory& dmi) {
  const auto fd = dmi.OpenRegularFile("board_name");
  if (!fd) return ReadResult<std::string>::Like(fd);
  // Room for the line feed, and one byte more to tell a name that is too long.
  char bytes[kMaxBoardIdBytes + 2];
  const auto read = ReadAt(fd->get(), 0, bytes, sizeof bytes);
  if (!read) return ReadResult<std::string>::Failed(errno);
  std::string name(bytes, *read);
  if (name.ends_with('\n')) name.pop_back();
  if (name.size() > kMaxBoardIdBytes) return ReadResult<std::string>::Absent();
  name.push_back('\0');
  return name;
}

}  // namespace

ReadResult<RegistrySource> FindRegistryRoot(const FsRoot& root) {
  using Source = ReadResult<RegistrySource>;
  const auto tree = root.IsDirectory(kDeviceTreeBase, Links::kNever);
  if (tree) return RegistrySource{RegistryRoot::kDeviceTree, std::nullopt};
  if (tree.failed()) return Source::Like(tree);
  auto dmi = root.OpenDirectory(std::string(kDmiDir));
  if (!dmi) return Source::Like(dmi);
  return RegistrySource{RegistryRoot::kDmi, std::move(*dmi)};
}

ReadResult<PropertyValue> SearchRegistry(const FsRoot& root, const RegistrySource& entry,
                                         std::string_view key, bool recursive) {
  auto bytes = entry.kind == RegistryRoot::kDmi
                   ? (key == kBoardIdProperty && entry.dmi ? DmiBoardId(*entry.dmi)
                                                           : ReadResult<std::string>::Absent())
                   : TreeSearch(root, key, recursive).In(std::string(kDeviceTreeBase), 0);
  if (!bytes) return ReadResult<PropertyValue>::Like(bytes);
  return MakeDataValue(std::move(*bytes));
}

}  // namespace kestrel::platform
