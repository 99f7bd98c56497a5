#include "platform/linux/fsroot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace kestrel::platform {
namespace {

constexpr const char* kFsRootVariable = "KESTREL_FSROOT";
// Never blocks on a pipe, never makes a terminal the controlling one.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// The observer is process-wide; it is called under the lock, so a watcher
// sees one path at a time and is never called after it was replaced.
struct WatchedOpens {
  std::mutex mutex;
  OpenObserver observer;
};

WatchedOpens& Watched() {
  static WatchedOpens watched;
  return watched;
}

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

EntryType TypeOf(DIR* dir, const dirent& entry) {
  switch (entry.d_type) {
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
  if (fstatat(dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::kOther;
  return TypeOf(st.st_mode);
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool IsRegular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Up to kMaxFileBytes from `fd`; none on a read error. Read a chunk at a
// time: attribute files are a few bytes, and the bound is only a ceiling.
std::optional<std::string> ReadBounded(int fd) {
  std::string bytes;
  char chunk[4096];
  while (bytes.size() < kMaxFileBytes) {
    const std::size_t want = std::min(sizeof chunk, kMaxFileBytes - bytes.size());
    const ssize_t n = read(fd, chunk, want);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

OpenObserver SetOpenObserver(OpenObserver observer) {
  WatchedOpens& watched = Watched();
  const std::lock_guard lock(watched.mutex);
  return std::exchange(watched.observer, std::move(observer));
}

std::optional<FsRoot> FsRoot::Open() {
  const char* named = secure_getenv(kFsRootVariable);
  std::string path = named != nullptr && *named != '\0' ? named : "/";
  UniqueFd fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  return FsRoot(std::move(path), std::move(fd));
}

UniqueFd FsRoot::OpenPath(std::string_view rel, int flags, Links links) const {
  Notify(rel);
  return OpenInRoot(fd_.get(), rel, flags, links);
}

UniqueFd FsRoot::OpenForReading(std::string_view rel, Links links) const {
  UniqueFd fd = OpenPath(rel, kReadFlags, links);
  if (!fd || !IsRegular(fd.get())) return {};
  return fd;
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
  return {OpenPath(parent, O_PATH | O_DIRECTORY | O_CLOEXEC, Links::kNever), std::move(name)};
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
  return static_cast<bool>(OpenPath(rel, O_PATH | O_DIRECTORY | O_CLOEXEC, links));
}

std::optional<std::vector<DirectoryEntry>> FsRoot::ListDirectory(std::string_view rel,
                                                                 Links links) const {
  UniqueFd fd = OpenPath(rel, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, links);
  if (!fd) return std::nullopt;
  const std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd.get()));
  if (dir == nullptr) return std::nullopt;
  fd.Release();  // the stream owns it now
  std::vector<DirectoryEntry> entries;
  while (entries.size() < kMaxDirectoryEntries) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return std::nullopt;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), TypeOf(dir.get(), *entry)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

}  // namespace kestrel::platform
