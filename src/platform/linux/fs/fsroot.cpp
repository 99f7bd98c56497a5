// SPDX-License-Identifier: MIT
#include "platform/linux/fs/fsroot.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/linux/fs/file_reads.h"
#include "platform/linux/fs/open_observer.h"

namespace kestrel::platform {
namespace {

// Where sys/ sits in the root.
constexpr std::string_view kSys = "sys/";

}  // namespace

std::optional<FsRoot> FsRoot::Open(Reads reads) {
  std::string path = RootName();
  UniqueFd fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  FsRoot root(std::move(path), std::move(fd));
  if (reads == Reads::kDevices) root.LearnSys();
  return root;
}

// sys/ of the root is usually a mount of its own: its file system, not the
// root's, says whether it is sysfs. Anything unclear leaves the checked path
// in force, which then meets the same trouble and tells it.
void FsRoot::LearnSys() {
  kept_ = std::make_unique<ResolvedDirs>();
  // One look by name first: a tree whose sys/ is no sysfs costs no more. Only
  // what the root's own sys/ is decides.
  struct statfs named;
  if (statfs((path_ + "/sys").c_str(), &named) != 0 || named.f_type != SYSFS_MAGIC) return;
  UniqueFd sys = OpenInRoot(fd_.get(), "sys", kPathDirectoryFlags, Links::kFollowInRoot);
  struct statfs fs;
  if (!sys || fstatfs(sys.get(), &fs) != 0 || fs.f_type != SYSFS_MAGIC) return;
  const UniqueFd nodes =
      OpenInRoot(sys.get(), "firmware/devicetree/base", kPathDirectoryFlags, Links::kFollowInRoot);
  firmwareNodes_ = static_cast<bool>(nodes) || !IsAbsence(errno);
  sys_ = std::move(sys);
}

UniqueFd FsRoot::OpenPath(std::string_view rel, int flags, Links links) const {
  if (Watching()) Notify(rel);
  return OpenInRoot(fd_.get(), rel, flags, links, kept_.get());
}

// The parent is resolved in the root and the last component looked at in
// it: a link there is walked in its place, a regular file opened, anything
// else left alone.
ReadResult<UniqueFd> FsRoot::OpenForReading(std::string_view rel, Links links) const {
  std::string followed;  // the path once a link was walked
  std::string_view path = rel;
  for (int linksFollowed = 0; linksFollowed <= kMaxLinksFollowed; ++linksFollowed) {
    const auto [parent, name] = ParentAndName(path);
    if (name.empty()) return ReadResult<UniqueFd>::Absent();
    const UniqueFd dir = OpenInRoot(fd_.get(), parent.empty() ? "." : parent, kPathDirectoryFlags,
                                    links, kept_.get());
    if (!dir) return FailedWithErrno<UniqueFd>();
    const auto type = TypeAt(dir.get(), name.c_str());
    if (links == Links::kNever || !type || *type != EntryType::kLink) {
      return OpenRegularAt(dir.get(), name.c_str(), type, [&] { return rel; });
    }
    const auto target = ReadLinkAt(dir.get(), name);
    if (!target) return FailedWithErrno<UniqueFd>();
    // Built whole before it replaces `followed`, which `parent` may view.
    followed = target->starts_with('/') ? *target : std::string(parent).append("/").append(*target);
    path = followed;
  }
  return ReadResult<UniqueFd>::Absent();  // too many links: as the kernel's ELOOP
}

ReadResult<Directory> FsRoot::OpenDirectory(std::string rel) const {
  if (ReadsOnSysfs(rel)) {
    UniqueFd fd = OpenWithKernelOnly(sys_.get(), std::string_view(rel).substr(kSys.size()),
                                     kPathDirectoryFlags,
                                     RESOLVE_IN_ROOT | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS);
    if (fd) return Directory(std::move(rel), std::move(fd), true);
  }
  UniqueFd fd = OpenInRoot(fd_.get(), rel, kPathDirectoryFlags, Links::kFollowInRoot, kept_.get());
  if (!fd) return FailedWithErrno<Directory>();
  return Directory(std::move(rel), std::move(fd));
}

ReadResult<std::string> FsRoot::ReadFile(std::string_view rel, Links links) const {
  return ReadBounded(OpenForReading(rel, links));
}

bool FsRoot::ReadsOnSysfs(std::string_view rel) const { return sys_ && rel.starts_with(kSys); }

// Links on the way are followed with sys/ as their root, as the device
// entries' links lead from sys/bus/ to sys/devices/.
ReadResult<std::string> FsRoot::ReadDeviceFile(std::string_view rel) const {
  if (ReadsOnSysfs(rel) && !Watching()) {
    if (auto bytes = ReadOnSysfs(sys_.get(), rel.substr(kSys.size()),
                                 RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS)) {
      return std::move(*bytes);
    }
  }
  return ReadFile(rel);
}

ReadResult<struct stat> FsRoot::Stat(std::string_view rel) const {
  // O_PATH: whatever it is, nothing of it is opened, nor read; so the
  // observer is not told.
  const UniqueFd fd =
      OpenInRoot(fd_.get(), rel, O_PATH | O_CLOEXEC, Links::kFollowInRoot, kept_.get());
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0) return FailedWithErrno<struct stat>();
  return st;
}

ReadResult<UniqueFd> FsRoot::OpenRegularFile(std::string_view rel) const {
  return OpenForReading(rel, Links::kFollowInRoot);
}

std::pair<UniqueFd, std::string> FsRoot::OpenParent(std::string_view rel) const {
  auto [parent, name] = ParentAndName(rel);
  return {OpenPath(parent, kPathDirectoryFlags, Links::kNever), std::move(name)};
}

ReadResult<EntryType> FsRoot::EntryTypeOf(std::string_view rel) const {
  const auto [dir, name] = OpenParent(rel);
  if (!dir) return FailedWithErrno<EntryType>();
  if (name.empty()) return ReadResult<EntryType>::Absent();
  return TypeAt(dir.get(), name.c_str());
}

ReadResult<std::string> FsRoot::ReadLink(std::string_view rel) const {
  const auto [dir, name] = OpenParent(rel);
  if (!dir) return FailedWithErrno<std::string>();
  if (name.empty()) return ReadResult<std::string>::Absent();
  return LinkTarget(dir.get(), name);
}

ReadResult<bool> FsRoot::IsDirectory(std::string_view rel, Links links) const {
  if (!OpenPath(rel, kPathDirectoryFlags, links)) return FailedWithErrno<bool>();
  return true;
}

ReadResult<std::vector<DirectoryEntry>> FsRoot::ListDirectory(std::string_view rel,
                                                              Links links) const {
  const UniqueFd fd = OpenPath(rel, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, links);
  if (!fd) return FailedWithErrno<std::vector<DirectoryEntry>>();
  return ListEntries(fd.get());
}

}  // namespace kestrel::platform
