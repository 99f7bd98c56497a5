// SPDX-License-Identifier: MIT
#include "platform/linux/pci/pci_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/fork_safe_mutex.h"
#include "platform/linux/fs/read_at.h"
#include "platform/linux/pci/pci_ids_search.h"

namespace kestrel::platform {
namespace {

constexpr const char* kIdDatabases[] = {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"};
// Enough for every GPU of a machine under a few roots; past it the cache
// starts again rather than grow without end in a long-running host.
constexpr std::size_t kMaxCachedNames = 256;

// A copy with room for the zero that ends a model value, which then needs
// no more.
std::string NameWithRoom(std::string_view name) {
  std::string copy;
  copy.reserve(name.size() + 1);
  copy.assign(name);
  return copy;
}

struct NameKey {
  FileIdentity file;
  std::uint16_t vendor;
  std::uint16_t device;
  auto operator<=>(const NameKey&) const = default;
};

class NameCache {
 public:
  std::optional<std::optional<std::string>> Find(const NameKey& key) {
    const std::lock_guard lock(mutex_);
    const auto found = names_.find(key);
    if (found == names_.end()) return std::nullopt;
    if (!found->second) return std::optional<std::string>();
    return NameWithRoom(*found->second);
  }
  void Add(const NameKey& key, const std::optional<std::string>& name) {
    const std::lock_guard lock(mutex_);
    if (names_.size() >= kMaxCachedNames) names_.clear();
    names_.emplace(key, name);
  }

 private:
  ForkSafeMutex mutex_;
  std::map<NameKey, std::optional<std::string>> names_;
};

NameCache& Cache() {
  static NameCache cache;
  return cache;
}

FileIdentity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size,
          st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

IdPieceHook& PieceHook() {
  static IdPieceHook hook;
  return hook;
}

// The database file, read piece by piece into one buffer. A read that comes
// back short of what the file held when the search began, or fails, means
// the file changed: from then on the text ends there, and the answer is dropped.
class IdFile : public IdText {
 public:
  IdFile(int fd, std::size_t size, std::size_t pieceBytes)
      : fd_(fd), size_(std::min(size, kMaxIdDatabaseBytes)), pieceBytes_(pieceBytes) {}
  bool changed() const { return changed_; }

  std::string_view From(std::size_t offset, std::size_t count) override {
    if (changed_ || offset >= size_) return {};
    const std::size_t length = std::min(std::max(count, pieceBytes_), size_ - offset);
    if (length > capacity_) {
      buffer_ = std::make_unique_for_overwrite<char[]>(length);
      capacity_ = length;
    }
    const auto read = ReadAt(fd_, offset, buffer_.get(), length);
    if (PieceHook()) PieceHook()(offset, length);
    if (read != length) {
      changed_ = true;
      return {};
    }
    return {buffer_.get(), length};
  }

 private:
  int fd_;
  std::size_t size_;
  std::size_t pieceBytes_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  bool changed_ = false;
};

// One search of the file as it is now; none when it changed meanwhile.
std::optional<IdFileAnswer> SearchOnce(int fd, std::uint16_t vendor, std::uint16_t device,
                                       std::size_t pieceBytes) {
  struct stat before;
  if (fstat(fd, &before) != 0) return std::nullopt;
  IdFile file(fd, static_cast<std::size_t>(before.st_size), pieceBytes);
  const auto found = FindDeviceName(file, vendor, device);
  struct stat after;
  if (file.changed() || fstat(fd, &after) != 0 || IdentityOf(after) != IdentityOf(before)) {
    return std::nullopt;
  }
  return IdFileAnswer{found ? std::optional(NameWithRoom(*found)) : std::nullopt,
                      IdentityOf(after)};
}

}  // namespace

IdFileAnswer SearchIdFile(int fd, std::uint16_t vendor, std::uint16_t device,
                          std::size_t pieceBytes) {
  for (int search = 0; search < 2; ++search) {
    if (auto answer = SearchOnce(fd, vendor, device, pieceBytes)) return std::move(*answer);
  }
  IdFileAnswer changed;
  changed.fileChanged = true;
  return changed;
}

void SetIdPieceHook(IdPieceHook hook) { PieceHook() = std::move(hook); }

ReadResult<IdDatabase> OpenIdDatabase(const FsRoot& root) {
  for (const char* path : kIdDatabases) {
    auto fd = root.OpenRegularFile(path);
    if (fd) return IdDatabase{path, std::move(*fd)};
    if (fd.failed()) return ReadResult<IdDatabase>::Like(fd);
  }
  return ReadResult<IdDatabase>::Absent();
}

// The first database path that leads to a regular file, and its identity.
void DeviceNames::Learn() {
  learned_ = true;
  for (const char* path : kIdDatabases) {
    const auto st = root_.Stat(path);
    if (st.failed()) {
      failed_ = true;
      return;
    }
    if (st && S_ISREG(st->st_mode)) {
      path_ = path;
      identity_ = IdentityOf(*st);
      return;
    }
  }
}

// Opens the database learned; a file replaced since is searched as it is now.
bool DeviceNames::Open() {
  auto fd = root_.OpenRegularFile(path_);
  struct stat st;
  if (!fd || fstat(fd->get(), &st) != 0) {
    failed_ = fd.failed() || fd.found();
    path_ = nullptr;
    return false;
  }
  fd_ = std::move(*fd);
  identity_ = IdentityOf(st);
  return true;
}

std::optional<std::string> DeviceNames::Lookup(std::uint16_t vendor, std::uint16_t device) {
  if (!learned_) Learn();
  if (path_ == nullptr) return std::nullopt;
  if (!fd_) {
    if (auto cached = Cache().Find({identity_, vendor, device})) return std::move(*cached);
    if (!Open()) return std::nullopt;
  }
  if (auto cached = Cache().Find({identity_, vendor, device})) return std::move(*cached);
  auto answer = SearchIdFile(fd_.get(), vendor, device);
  // A file that no search could read whole, twice over, is not known to
  // lack the name: the model could not be read.
  if (answer.fileChanged) {
    failed_ = true;
    return std::nullopt;
  }
  identity_ = answer.identity;
  Cache().Add({identity_, vendor, device}, answer.name);
  return std::move(answer.name);
}

}  // namespace kestrel::platform
