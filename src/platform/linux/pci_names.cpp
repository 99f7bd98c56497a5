#include "platform/linux/pci_names.h"

extern "C" {
#include <pci/pci.h>
}

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kestrel::platform {
namespace {

constexpr const char* kIdDatabases[] = {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"};
// Longer names come back cut short, which no database line needs.
constexpr int kMaxNameBytes = 1024;
constexpr int kLookupFlags = PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB;

// libpci reports errors through a callback that must not return; its default
// ends the process. Ours jumps back to the guard around the call instead.
sigjmp_buf* escape = nullptr;

// GNU attribute rather than [[noreturn]]: the callback type carries it.
__attribute__((noreturn)) void OnPciError(char* /*format*/, ...) { siglongjmp(*escape, 1); }
void IgnorePciMessage(char* /*format*/, ...) {}

// Runs `call(context)` and answers false if libpci reported an error. The
// jump skips destructors, so neither this frame nor `call` may hold objects
// that have them.
bool Guarded(void (*call)(void* context), void* context) {
  sigjmp_buf here;
  escape = &here;
  if (sigsetjmp(here, 0) != 0) {
    escape = nullptr;
    return false;
  }
  call(context);
  escape = nullptr;
  return true;
}

void CleanupCall(void* access) { pci_cleanup(static_cast<pci_access*>(access)); }

struct Load {
  pci_access* access;
  int loaded;
};

void LoadCall(void* context) {
  auto* load = static_cast<Load*>(context);
  load->loaded = pci_load_name_list(load->access);
}

struct Lookup {
  pci_access* access;
  int vendor;
  int device;
  char* buffer;
  const char* name;
};

void LookupCall(void* context) {
  auto* lookup = static_cast<Lookup*>(context);
  lookup->name = pci_lookup_name(lookup->access, lookup->buffer, kMaxNameBytes, kLookupFlags,
                                 lookup->vendor, lookup->device);
}

struct PciCleanup {
  void operator()(pci_access* access) const { Guarded(CleanupCall, access); }
};
using PciAccess = std::unique_ptr<pci_access, PciCleanup>;

// A name list read from `fd` (a database file opened inside the root),
// or null. libpci opens files by name, so it gets the descriptor's own name
// in /proc: the same file, never the machine's database.
PciAccess LoadNames(const UniqueFd& fd) {
  PciAccess access(pci_alloc());
  if (access == nullptr) return nullptr;
  access->error = OnPciError;
  access->warning = IgnorePciMessage;
  access->debug = IgnorePciMessage;
  access->id_lookup_mode = 0;  // no cache file in the home directory, no network
  char* name = strdup(("/proc/self/fd/" + std::to_string(fd.get())).c_str());
  if (name == nullptr) return nullptr;
  pci_set_name_list_path(access.get(), name, 1);
  Load load{access.get(), 0};
  if (!Guarded(LoadCall, &load) || load.loaded == 0) return nullptr;
  return access;
}

PciAccess LoadDatabase(const FsRoot& root) {
  const auto database = OpenIdDatabase(root);
  return database ? LoadNames(database->fd) : nullptr;
}

// The name list of the root asked for last (null: that root has none).
struct Cache {
  std::string rootPath;
  PciAccess access;
};

std::mutex cacheMutex;  // guards the cache and libpci's error escape

Cache& Database(const FsRoot& root) {
  static std::optional<Cache> cache;
  if (!cache || cache->rootPath != root.path()) {
    cache.reset();  // the old list goes before the new one loads
    cache.emplace(Cache{root.path(), LoadDatabase(root)});
  }
  return *cache;
}

}  // namespace

std::optional<IdDatabase> OpenIdDatabase(const FsRoot& root) {
  for (const char* path : kIdDatabases) {
    UniqueFd fd = root.OpenRegularFile(path);
    if (fd) return IdDatabase{path, std::move(fd)};
  }
  return std::nullopt;
}

std::optional<std::string> LookupDeviceName(const FsRoot& root, std::uint16_t vendor,
                                            std::uint16_t device) {
  const std::lock_guard lock(cacheMutex);
  Cache& cache = Database(root);
  if (cache.access == nullptr) return std::nullopt;
  char buffer[kMaxNameBytes];
  Lookup lookup{cache.access.get(), vendor, device, buffer, nullptr};
  if (!Guarded(LookupCall, &lookup)) {
    cache.access.reset();  // its state is unknown after an error
    return std::nullopt;
  }
  if (lookup.name == nullptr) return std::nullopt;
  return std::string(lookup.name);
}

}  // namespace kestrel::platform
