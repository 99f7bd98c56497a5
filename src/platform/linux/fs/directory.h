// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_FS_DIRECTORY_H
#define KESTREL_PLATFORM_LINUX_FS_DIRECTORY_H

#include <optional>
#include <string>
#include <utility>

#include "platform/linux/fs/directory_entries.h"
#include "platform/linux/fs/read_result.h"
#include "platform/linux/fs/unique_fd.h"

namespace kestrel::platform {

// A directory opened inside the root (as a path, reading nothing), in which
// files are read by name, each read needing no path resolution.
class Directory {
 public:
  // `onSysfs`: the directory was reached on real sysfs without crossing a
  // mount, so its files are read without a type check (see FsRoot).
  Directory(std::string path, UniqueFd fd, bool onSysfs = false)
      : path_(std::move(path)), fd_(std::move(fd)), onSysfs_(onSysfs) {}
  // The directory's path relative to the root.
  const std::string& path() const { return path_; }
  // The bytes of the regular file `name` directly in it, at most
  // kMaxFileBytes; absent for anything else, a link included.
  ReadResult<std::string> ReadFile(const char* name) const;
  // The bytes of the regular file `rel` below it, when the way there holds
  // no link and no mount: a look at each folder on the way and at the file,
  // then the open. None when that cannot tell (a link or a mount on the
  // way): the path is then for the root to resolve.
  std::optional<ReadResult<std::string>> ReadBelow(const char* rel) const;
  // What `rel` below it is in itself, each folder on the way looked at
  // without following it; what stands in a folder's place (a link, a file)
  // is answered as the type of `rel`. Opens nothing.
  ReadResult<EntryType> TypeBelow(const char* rel) const;
  // A descriptor of the regular file `name` directly in it, for a reader
  // that reads it itself; absent for anything else.
  ReadResult<UniqueFd> OpenRegularFile(const char* name) const;
  // The target text of the symbolic link `name` directly in it, which the
  // observer sees as it would an open; absent for anything else.
  ReadResult<std::string> ReadLink(const char* name) const;

 private:
  std::string path_;
  UniqueFd fd_;
  bool onSysfs_;
};

}  // namespace kestrel::platform

#endif
