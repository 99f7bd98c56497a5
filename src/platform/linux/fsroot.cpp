// SPDX-License-Identifier: MIT
#include "platform/linux/fsroot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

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
  std::mutex mutex;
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

EntryType TypeOf(int dirFd, const KernelDirent& entry) {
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
  if (fstatat(dirFd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::kOther;
  return TypeOf(st.st_mode);
}

std::optional<EntryType> TypeAt(int dirFd, const char* name) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return TypeOf(st.st_mode);
}

// Opens `name` in `dirFd` for reading if it is a regular file, telling the
// observer `seen()` first. O_NOFOLLOW: a name swapped for a link since its
// type was read fails here.
template <typename Seen>
UniqueFd OpenRegularAt(int dirFd, const char* name, std::optional<EntryType> type, Seen seen) {
  if (type != EntryType::kRegular) return {};
  if (Watching()) Notify(seen());
  return UniqueFd(openat(dirFd, name, kReadFlags | O_NOFOLLOW));
}

// Up to kMaxFileBytes from a regular file; none on a read error. A regular
// file reads short only at its end, so a short read ends it without one more
// call; attribute files are a few bytes, and the bound is only a ceiling.
std::optional<std::string> ReadBounded(int fd) {
  std::string bytes;
  char chunk[4096];
  while (bytes.size() < kMaxFileBytes) {
    const std::size_t want = std::min(sizeof chunk, kMaxFileBytes - bytes.size());
    const ssize_t n = read(fd, chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < want) break;
  }
  return bytes;
}

}  // namespace

OpenObserver SetOpenObserver(OpenObserver observer) {
  WatchedOpens& watched = Watched();
  const std::lock_guard lock(watched.mutex);
  watched.watching = static_cast<bool>(observer);
  return std::exchange(watched.observer, std::move(observer));
}

std::optional<std::string> Directory::ReadFile(const char* name) const {
  const UniqueFd fd =
      OpenRegularAt(fd_.get(), name, TypeAt(fd_.get(), name), [&] { return path_ + "/" + name; });
  if (!fd) return std::nullopt;
  return ReadBounded(fd.get());
}

std::optional<std::string> Directory::ReadLink(const char* name) const {
  if (Watching()) Notify(path_ + "/" + name);
  return ReadLinkAt(fd_.get(), name);
}

std::string FsRoot::NamedPath() {
  const char* named = secure_getenv(kFsRootVariable);
  return named != nullptr && *named != '\0' ? named : "/";
}

std::optional<FsRoot> FsRoot::Open() {
  std::string path = NamedPath();
  UniqueFd fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  return FsRoot(std::move(path), std::move(fd));
}

UniqueFd FsRoot::OpenPath(std::string_view rel, int flags, Links links) const {
  if (Watching()) Notify(rel);
  return OpenInRoot(fd_.get(), rel, flags, links);
}

// The parent is resolved in the root and the last component looked at in
// it: a link there is walked in its place, a regular file opened, anything
// else left alone.
UniqueFd FsRoot::OpenForReading(std::string_view rel, Links links) const {
  std::string followed;  // the path once a link was walked
  std::string_view path = rel;
  for (int linksFollowed = 0; linksFollowed <= kMaxLinksFollowed; ++linksFollowed) {
    const auto [parent, name] = ParentAndName(path);
    if (name.empty()) return {};
    const UniqueFd dir =
        OpenInRoot(fd_.get(), parent.empty() ? "." : parent, kPathDirectoryFlags, links);
    if (!dir) return {};
    const auto type = TypeAt(dir.get(), name.c_str());
    if (links == Links::kNever || type != EntryType::kLink) {
      return OpenRegularAt(dir.get(), name.c_str(), type, [&] { return rel; });
    }
    const auto target = ReadLinkAt(dir.get(), name);
    if (!target) return {};
    // Built whole before it replaces `followed`, which `parent` may view.
    followed = target->starts_with('/') ? *target : std::string(parent).append("/").append(*target);
    path = followed;
  }
  return {};
}

std::optional<Directory> FsRoot::OpenDirectory(std::string rel) const {
  UniqueFd fd = OpenInRoot(fd_.get(), rel, kPathDirectoryFlags, Links::kFollowInRoot);
  if (!fd) return std::nullopt;
  return Directory(std::move(rel), std::move(fd));
}

std::optional<std::string> FsRoot::ReadFile(std::string_view rel, Links links) const {
  const UniqueFd fd = OpenForReading(rel, links);
  if (!fd) return std::nullopt;
  return ReadBounded(fd.get());
}

UniqueFd FsRoot::OpenRegularFile(std::string_view rel) const {
  return OpenForReading(rel, Links::kFollowInRoot);
}

std::pair<UniqueFd, std::string> FsRoot::OpenParent(std::string_view rel) const {
  auto [parent, name] = ParentAndName(rel);
  return {OpenPath(parent, kPathDirectoryFlags, Links::kNever), std::move(name)};
}

std::optional<EntryType> FsRoot::EntryTypeOf(std::string_view rel) const {
  const auto [dir, name] = OpenParent(rel);
  struct stat st;
  if (!dir || name.empty() || fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return TypeOf(st.st_mode);
}

std::optional<std::string> FsRoot::ReadLink(std::string_view rel) const {
  const auto [dir, name] = OpenParent(rel);
  if (!dir || name.empty()) return std::nullopt;
  return ReadLinkAt(dir.get(), name);
}

bool FsRoot::IsDirectory(std::string_view rel, Links links) const {
  return static_cast<bool>(OpenPath(rel, kPathDirectoryFlags, links));
}

std::optional<std::vector<DirectoryEntry>> FsRoot::ListDirectory(std::string_view rel,
                                                                 Links links) const {
  UniqueFd fd = OpenPath(rel, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, links);
  if (!fd) return std::nullopt;
  // getdents64 itself: a directory stream would allocate its buffer and
  // make three calls more for every listing.
  alignas(KernelDirent) char buffer[8192];
  std::vector<DirectoryEntry> entries;
  while (entries.size() < kMaxDirectoryEntries) {
    const long n = syscall(SYS_getdents64, fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    for (long at = 0; at < n && entries.size() < kMaxDirectoryEntries;) {
      const auto& entry = *reinterpret_cast<const KernelDirent*>(buffer + at);
      at += entry.length;
      const std::string_view name = entry.name;
      if (name == "." || name == "..") continue;
      entries.push_back({std::string(name), TypeOf(fd.get(), entry)});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

}  // namespace kestrel::platform
