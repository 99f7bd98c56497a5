// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_FS_FSROOT_H
#define KESTREL_PLATFORM_LINUX_FS_FSROOT_H

#include <kestrel/root_name.h>
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/fs/directory.h"
#include "platform/linux/fs/directory_entries.h"
#include "platform/linux/fs/file_reads.h"
#include "platform/linux/fs/open_observer.h"
#include "platform/linux/fs/read_result.h"
#include "platform/linux/fs/resolve_in_root.h"
#include "platform/linux/fs/unique_fd.h"

namespace kestrel::platform {

// The filesystem root the platform reads from, and the only way it reads:
// every path is relative to the root and resolved inside it, and opening
// happens in one place. A file's type is known before it is opened, and
// only regular files and directories are ever opened, so a named pipe, a
// socket or a device node is never opened, whatever the tree holds. Every
// read tells what is absent (no such name, or a thing of another type) from
// what could not be read (see ReadResult).
//
// Where the root's sys/ is real sysfs (its file system says so) and the
// root is opened for the devices, the file system proves the types: sysfs
// holds only folders, regular files and links. Folders below sys/ are then
// opened without crossing a mount, and files, in such a folder or by their
// path, with one open each that crosses none and does not follow the file's
// own name; whatever is mounted over a file there (a FIFO bind-mounted over
// an attribute) is refused by that open and left to the checked path. Every
// other tree is checked file by file.
class FsRoot {
 public:
  // What the root is opened for: the devices' folders (sys/ is then kept
  // open and its file system learned), or anything else.
  enum class Reads { kAny, kDevices };

  // The directory RootName() names; none (errno says why) if it cannot be opened.
  static std::optional<FsRoot> Open(Reads reads = Reads::kAny);

  // The root as named ("/" or the variable's text).
  const std::string& path() const { return path_; }

  // The bytes of a regular file, at most kMaxFileBytes; absent for anything else.
  ReadResult<std::string> ReadFile(std::string_view rel, Links links = Links::kFollowInRoot) const;
  // The entries of a directory (without "." and ".."), in ascending name
  // order; failed (EOVERFLOW) when it holds more than DirectoryEntryBound().
  ReadResult<std::vector<DirectoryEntry>> ListDirectory(std::string_view rel,
                                                        Links links = Links::kFollowInRoot) const;
  // Whether `rel` lies on real sysfs, where its files are read without a
  // look at their type (see above).
  bool ReadsOnSysfs(std::string_view rel) const;
  // As ReadFile; on real sysfs, while nobody watches, with one open that
  // crosses no mount and does not follow the last name, links on the way
  // followed inside sys/.
  ReadResult<std::string> ReadDeviceFile(std::string_view rel) const;
  // Found (true) for a directory; absent for anything else.
  ReadResult<bool> IsDirectory(std::string_view rel, Links links = Links::kFollowInRoot) const;
  // The directory `rel`, for reading files in it; absent when it is no directory.
  ReadResult<Directory> OpenDirectory(std::string rel) const;
  // False only where sys/ is real sysfs without sys/firmware/devicetree/base:
  // no device there has a firmware node.
  bool MayHaveFirmwareNodes() const { return firmwareNodes_; }
  // What `rel` leads to (links followed inside the root), learned without
  // opening it for reading.
  ReadResult<struct stat> Stat(std::string_view rel) const;
  // A descriptor of a regular file, for a library that reads the file itself.
  ReadResult<UniqueFd> OpenRegularFile(std::string_view rel) const;

  // What the last component of `rel` is in itself (a link is not followed),
  // every earlier component being a real directory; absent when it is not there.
  ReadResult<EntryType> EntryTypeOf(std::string_view rel) const;
  // The target text of the symbolic link `rel`, every earlier component being
  // a real directory; absent for anything else.
  ReadResult<std::string> ReadLink(std::string_view rel) const;

 private:
  FsRoot(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  void LearnSys();
  UniqueFd OpenPath(std::string_view rel, int flags, Links links) const;
  ReadResult<UniqueFd> OpenForReading(std::string_view rel, Links links) const;
  // The directory holding the last component of `rel`, and that component.
  std::pair<UniqueFd, std::string> OpenParent(std::string_view rel) const;

  std::string path_;
  UniqueFd fd_;
  UniqueFd sys_;  // sys/, kept only when it is real sysfs
  // Opened for the devices: the directories walked where openat2 is refused.
  std::unique_ptr<ResolvedDirs> kept_;
  bool firmwareNodes_ = true;
};

}  // namespace kestrel::platform

#endif
