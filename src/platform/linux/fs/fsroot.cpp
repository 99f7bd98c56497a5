// SPDX-License-Identifier: MIT
#include "platform/linux/fs/fsroot.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/fork_safe_mutex.h"

namespace kestrel::platform {
namespace {

constexpr const char* kFsRootVariable = "KESTREL_FSROOT";
// Never blocks on a pipe, never makes a terminal the controlling one.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
// A directory as a path: nothing in it is read by opening it.
constexpr int kPathDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The observer is process-wide; it is called under the lock, so a watcher
// sees one path at a time and is never called after it was replaced. The
// flag spares every read the lock and the path text while nobody watches.
struct WatchedOpens {
  ForkSafeMutex mutex;
  OpenObserver observer;
  std::atomic<bool> watching = false;
};

WatchedOpens& Watched() {
  static WatchedOpens watched;
  return watched;
}

bool Watching() { return Watched().watching.load(std::memory_order_relaxed); }

void Notify(std::string_view rel) {
  WatchedOpens& watched = Watched();
  const std::lock_guard lock(watched.mutex);
  if (watched.observer) watched.observer(rel);
}

EntryType TypeOf(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  if (S_ISREG(mode)) return EntryType::kRegular;
  if (S_ISLNK(mode)) return EntryType::kLink;
  return EntryType::kOther;
}

// The kernel's linux_dirent64, which glibc does not declare.
struct KernelDirent {
  ino64_t ino;
  off64_t offset;
  unsigned short length;
  unsigned char type;
  char name[];
};

ReadResult<EntryType> TypeOf(int dirFd, const KernelDirent& entry) {
  switch (entry.type) {
    case DT_DIR:
      return EntryType::kDirectory;
    case DT_REG:
      return EntryType::kRegular;
    case DT_LNK:
      return EntryType::kLink;
    case DT_UNKNOWN:
      break;
    default:
      return EntryType::kOther;
  }
  struct stat st;
  if (fstatat(dirFd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone since it was listed: it is something, but nothing to read.
    if (IsAbsence(errno)) return EntryType::kOther;
    return ReadResult<EntryType>::Failed(errno);
  }
  return TypeOf(st.st_mode);
}

ReadResult<EntryType> TypeAt(int dirFd, const char* name) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
    return ReadResult<EntryType>::Failed(errno);
  }
  return TypeOf(st.st_mode);
}

template <typename T>
ReadResult<T> FailedWithErrno() {
  return ReadResult<T>::Failed(errno);
}

ReadResult<std::string> LinkTarget(int dirFd, const std::string& name) {
  auto target = ReadLinkAt(dirFd, name);
  if (target) return std::move(*target);
  // EINVAL: there, but no link.
  return errno == EINVAL ? ReadResult<std::string>::Absent() : FailedWithErrno<std::string>();
}

// Opens `name` in `dirFd` for reading if it is a regular file, telling the
// observer `seen()` first. O_NOFOLLOW: a name swapped for a link since its
// type was read fails here.
template <typename Seen>
ReadResult<UniqueFd> OpenRegularAt(int dirFd, const char* name, const ReadResult<EntryType>& type,
                                   Seen seen) {
  if (!type) return ReadResult<UniqueFd>::Like(type);
  if (*type != EntryType::kRegular) return ReadResult<UniqueFd>::Absent();
  if (Watching()) Notify(seen());
  UniqueFd fd(openat(dirFd, name, kReadFlags | O_NOFOLLOW));
  if (!fd) return FailedWithErrno<UniqueFd>();
  return fd;
}

// Up to kMaxFileBytes from a regular file; failed on a read error. A regular
// file reads short only at its end, so a short read ends it without one more
// call; attribute files are a few bytes, and the bound is only a ceiling.
ReadResult<std::string> ReadBounded(const ReadResult<UniqueFd>& fd) {
  if (!fd) return ReadResult<std::string>::Like(fd);
  std::string bytes;
  char chunk[4096];
  while (bytes.size() < kMaxFileBytes) {
    const std::size_t want = std::min(sizeof chunk, kMaxFileBytes - bytes.size());
    const ssize_t n = read(fd->get(), chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailedWithErrno<std::string>();
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < want) break;
  }
  return bytes;
}

// Where sys/ sits in the root.
constexpr std::string_view kSys = "sys/";

// On real sysfs: one open of `path` below `dirFd` that crosses no mount and
// resolves as `resolve` says (the last name never followed), then the read.
// None when the checked path must answer instead: a link, something mounted
// over the name, no openat2.
std::optional<ReadResult<std::string>> ReadOnSysfs(int dirFd, std::string_view path,
                                                   std::uint64_t resolve) {
  using Bytes = ReadResult<std::string>;
  UniqueFd fd = OpenWithKernelOnly(dirFd, path, kReadFlags | O_NOFOLLOW, resolve | RESOLVE_NO_XDEV);
  if (!fd) {
    if (errno == ELOOP || errno == EXDEV || errno == ENOSYS || errno == EPERM || errno == EAGAIN) {
      return std::nullopt;
    }
    return Bytes::Failed(errno);
  }
  auto bytes = ReadBounded(ReadResult<UniqueFd>(std::move(fd)));
  // A folder opens as well; the checked path calls it absent.
  if (bytes.error() == EISDIR) return Bytes::Absent();
  return bytes;
}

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

std::atomic<std::size_t> directoryEntryBound = kMaxDirectoryEntries;

}  // namespace

std::size_t DirectoryEntryBound() { return directoryEntryBound.load(std::memory_order_relaxed); }

void SetDirectoryEntryBound(std::size_t bound) { directoryEntryBound = bound; }

OpenObserver SetOpenObserver(OpenObserver observer) {
  WatchedOpens& watched = Watched();
  const std::lock_guard lock(watched.mutex);
  watched.watching = static_cast<bool>(observer);
  return std::exchange(watched.observer, std::move(observer));
}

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

std::string FsRoot::NamedPath() {
  const char* named = secure_getenv(kFsRootVariable);
  return named != nullptr && *named != '\0' ? named : "/";
}

std::optional<FsRoot> FsRoot::Open(Reads reads) {
  std::string path = NamedPath();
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
  using Listing = ReadResult<std::vector<DirectoryEntry>>;
  UniqueFd fd = OpenPath(rel, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, links);
  if (!fd) return FailedWithErrno<std::vector<DirectoryEntry>>();
  // getdents64 itself: a directory stream would allocate its buffer and
  // make three calls more for every listing.
  alignas(KernelDirent) char buffer[8192];
  const std::size_t bound = DirectoryEntryBound();
  std::vector<DirectoryEntry> entries;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailedWithErrno<std::vector<DirectoryEntry>>();
    if (n == 0) break;
    for (long at = 0; at < n;) {
      const auto& entry = *reinterpret_cast<const KernelDirent*>(buffer + at);
      at += entry.length;
      const std::string_view name = entry.name;
      if (name == "." || name == "..") continue;
      if (entries.size() == bound) return Listing::Failed(EOVERFLOW);
      const auto type = TypeOf(fd.get(), entry);
      if (!type) return Listing::Like(type);
      entries.push_back({std::string(name), *type});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

}  // namespace kestrel::platform
