// SPDX-License-Identifier: MIT
#include "platform/linux/fs/directory.h"

#include <string_view>

#include "platform/linux/fs/file_reads.h"
#include "platform/linux/fs/open_observer.h"
#include "platform/linux/fs/resolve_in_root.h"

namespace kestrel::platform {
namespace {

// What stands at `rel` below `dirFd`, each folder on the way looked at first
// without following it: the first thing on the way that is no folder (and
// `onTheWay` set), else `rel` itself.
ReadResult<EntryType> StandingBelow(int dirFd, const char* rel, bool& onTheWay) {
  const std::string_view path = rel;
  onTheWay = true;
  for (auto slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    auto folder = TypeAt(dirFd, std::string(path.substr(0, slash)).c_str());
    if (!folder || *folder != EntryType::kDirectory) return folder;
  }
  onTheWay = false;
  return TypeAt(dirFd, rel);
}

// What stands at a path below a folder, for reading it there.
enum class Below { kRegularFile, kNoFile, kLinkOnTheWay };

// A link on the way is left for the root to resolve; the look at the file
// then meets no link on its way.
ReadResult<Below> LookBelow(int dirFd, const char* rel) {
  bool onTheWay = false;
  const auto type = StandingBelow(dirFd, rel, onTheWay);
  if (type.failed()) return ReadResult<Below>::Failed(type.error());
  if (!type) return Below::kNoFile;
  if (onTheWay) return *type == EntryType::kLink ? Below::kLinkOnTheWay : Below::kNoFile;
  return *type == EntryType::kRegular ? Below::kRegularFile : Below::kNoFile;
}

}  // namespace

ReadResult<std::string> Directory::ReadFile(const char* name) const {
  // A watcher is told of regular files only, so it sees the checked path.
  if (onSysfs_ && !Watching()) {
    if (auto bytes = ReadOnSysfs(fd_.get(), name, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS)) {
      return std::move(*bytes);
    }
  }
  return ReadBounded(OpenRegularFile(name));
}

ReadResult<UniqueFd> Directory::OpenRegularFile(const char* name) const {
  return OpenRegularAt(fd_.get(), name, TypeAt(fd_.get(), name),
                       [&] { return path_ + "/" + name; });
}

std::optional<ReadResult<std::string>> Directory::ReadBelow(const char* rel) const {
  using Bytes = ReadResult<std::string>;
  const auto below = LookBelow(fd_.get(), rel);
  if (!below) return Bytes::Like(below);
  if (*below == Below::kLinkOnTheWay) return std::nullopt;
  if (*below == Below::kNoFile) return Bytes::Absent();
  if (Watching()) Notify(path_ + "/" + std::string(rel));
  UniqueFd fd = OpenBelow(fd_.get(), rel, kReadFlags | O_NOFOLLOW);
  if (!fd && (errno == ELOOP || errno == EXDEV)) return std::nullopt;
  return ReadBounded(fd ? ReadResult<UniqueFd>(std::move(fd)) : FailedWithErrno<UniqueFd>());
}

ReadResult<EntryType> Directory::TypeBelow(const char* rel) const {
  bool onTheWay = false;
  return StandingBelow(fd_.get(), rel, onTheWay);
}

ReadResult<std::string> Directory::ReadLink(const char* name) const {
  if (Watching()) Notify(path_ + "/" + name);
  return LinkTarget(fd_.get(), name);
}

}  // namespace kestrel::platform
