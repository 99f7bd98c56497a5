// SPDX-License-Identifier: MIT
#include "platform/linux/pci_names.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/linux/pci_ids_search.h"

namespace kestrel::platform {
namespace {

// Answers device names from a PCI ID database that the first Lookup opens and later ones reuse,
// along with the identity taken then. A lookup asks the process-wide cache first and maps the file
// for a search only on a miss. Answers without a name are cached as well, so asking again for such
// a device costs no search while its entry stays.
constexpr const char* kIdDatabases[] = {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"};
// Enough for every GPU of a machine under a few roots; past it the cache
// starts again rather than grow without end in a long-running host.
constexpr std::size_t kMaxCachedNames = 256;

// The file's identity is part of the key, so databases of different roots can share one map
// without mixing their names.
struct NameKey {
  FileIdentity file;
  std::uint16_t vendor;
  std::uint16_t device;
  auto operator<=>(const NameKey&) const = default;
};

class NameCache {
 public:
  // The outer optional tells whether the key is cached, the inner one whether the cached answer
  // has a name.
  std::optional<std::optional<std::string>> Find(const NameKey& key) {
    const std::lock_guard lock(mutex_);
    const auto found = names_.find(key);
    if (found == names_.end()) return std::nullopt;
    // An empty inner value, not nullopt, which the caller would take for a miss.
    if (!found->second) return std::optional<std::string>();
    // Room for the zero that ends a model value, which then needs no more.
    std::string name;
    name.reserve(found->second->size() + 1);
    name = *found->second;
    return name;
  }
  void Add(const NameKey& key, const std::optional<std::string>& name) {
    const std::lock_guard lock(mutex_);
    // Emptied before the insert, so the map never holds more than kMaxCachedNames entries.
    if (names_.size() >= kMaxCachedNames) names_.clear();
    // Two threads can miss on the same key and both search; emplace keeps the entry that came
    // first.
    names_.emplace(key, name);
  }

 private:
  std::mutex mutex_;
  std::map<NameKey, std::optional<std::string>> names_;
};

NameCache& Cache() {
  static NameCache cache;
  return cache;
}

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2'000'000'005.
  return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                      st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

// Searches the file mapped for the time of the search.
std::optional<std::string> SearchFile(int fd, off_t size, std::uint16_t vendor,
                                      std::uint16_t device) {
  const auto length = std::min(static_cast<std::size_t>(size), kMaxIdDatabaseBytes);
  // mmap refuses a length of zero.
  if (length == 0) return std::nullopt;
  void* mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return std::nullopt;
  std::optional<std::string> name;
  try {
    const auto found =
        FindDeviceName(std::string_view(static_cast<const char*>(mapped), length), vendor, device);
    // Copied while the file is still mapped, because `found` points into the mapping.
    if (found) name.emplace(*found);
  } catch (...) {
    // The copy can throw when memory runs out, and the mapping must not outlive the search.
    munmap(mapped, length);
    throw;
  }
  munmap(mapped, length);
  return name;
}

}  // namespace

ReadResult<IdDatabase> OpenIdDatabase(const FsRoot& root) {
  for (const char* path : kIdDatabases) {
    auto fd = root.OpenRegularFile(path);
    if (fd) return IdDatabase{path, std::move(*fd)};
    // Only an absent file leads on to the next path; a failure is reported at once.
    if (fd.failed()) return ReadResult<IdDatabase>::Like(fd);
  }
  return ReadResult<IdDatabase>::Absent();
}

std::optional<std::string> DeviceNames::Lookup(std::uint16_t vendor, std::uint16_t device) {
  if (!opened_) {
    // Set before the attempt, so a database that did not open is not tried again by this object.
    opened_ = true;
    auto database = OpenIdDatabase(root_);
    failed_ = database.failed();
    const auto identity = database ? IdentityOf(database->fd.get()) : std::nullopt;
    if (!identity) return std::nullopt;
    fd_ = std::move(database->fd);
    identity_ = *identity;
  }
  // Later lookups end here when the first one got no usable database.
  if (!fd_) return std::nullopt;
  const NameKey key{identity_, vendor, device};
  if (auto cached = Cache().Find(key)) return std::move(*cached);
  auto name = SearchFile(fd_.get(), identity_.size, vendor, device);
  Cache().Add(key, name);
  return name;
}

}  // namespace kestrel::platform
