// SPDX-License-Identifier: MIT
#include "platform/linux/sysfs_backend.h"

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/fs/read_failures.h"
#include "platform/linux/pci/gpu_properties.h"
#include "platform/linux/pci/pci_devices.h"

namespace kestrel::platform {
namespace {

struct SysfsGPU : GPURosterGPUObject {
  SysfsGPU(GpuProperties p, ReadFailures& f) : properties(std::move(p)), failures(f) {}
  GpuProperties properties;
  ReadFailures& failures;
};

// The GPUs are found when the connection opens; every pass sees the same
// ones, and what a pass read is kept for the next. A failed connection (the
// root or the devices could not be read for a reason but absence) has no
// GPUs, and no root when that could not be opened. One type for both, so
// that telling them apart needs nothing a host short of descriptors lacks.
struct SysfsConnection : GPURosterObject {
  explicit SysfsConnection(bool failed = false) : failures(failed) {}
  explicit SysfsConnection(FsRoot r) : root(std::move(r)), names(std::in_place, *root) {}
  ReadFailures failures;
  std::optional<FsRoot> root;
  std::optional<DeviceNames> names;
  std::vector<SysfsGPU> gpus;
};

// Answered when memory ran out while opening: a failed connection that needs
// none. It has no GPUs, so nothing in it ever changes; it is never closed nor
// destroyed, so a host thread still calling while the process exits finds it.
SysfsConnection& MemoryRanOut() {
  alignas(SysfsConnection) static unsigned char storage[sizeof(SysfsConnection)];
  static SysfsConnection* const connection = new (storage) SysfsConnection(true);
  return *connection;
}

SysfsConnection& Connection(GPURosterRef roster) { return *static_cast<SysfsConnection*>(roster); }
SysfsGPU& Gpu(GPURosterGPU gpu) { return *static_cast<SysfsGPU*>(gpu); }

// Runs `body` for a call about one connection; memory running out in it
// fails the connection before the exception goes on to the public function.
template <typename Body>
auto Failing(ReadFailures& failures, Body&& body) {
  try {
    return body();
  } catch (...) {
    failures.Fail();
    throw;
  }
}

}  // namespace

GPURosterRef SysfsBackend::Open() {
  try {
    return OpenConnection();
  } catch (...) {
    return &MemoryRanOut();
  }
}

GPURosterRef SysfsBackend::OpenConnection() {
  auto root = FsRoot::Open(FsRoot::Reads::kDevices);
  if (!root) return IsAbsence(errno) ? nullptr : new SysfsConnection(true);
  auto roster = std::make_unique<SysfsConnection>(std::move(*root));
  auto controllers = ListDisplayControllers(*roster->root);
  if (controllers.absent()) return nullptr;
  if (controllers.failed()) {
    roster->failures.Fail();
    return roster.release();
  }
  roster->gpus.reserve(controllers->size());  // the GPU handles must not move
  for (auto& controller : *controllers) {
    roster->gpus.emplace_back(
        GpuProperties(std::move(controller), *roster->root, *roster->names, roster->failures),
        roster->failures);
  }
  return roster.release();
}

bool SysfsBackend::WaitForPublish(GPURosterRef, std::int32_t) { return true; }

// A pass that a callback broke off saw only some of the GPUs.
void SysfsBackend::ForEachGPU(GPURosterRef roster, const GPURosterCallback& callback) {
  SysfsConnection& connection = Connection(roster);
  Failing(connection.failures, [&] {
    for (auto& gpu : connection.gpus) callback(&gpu);
  });
}

bool SysfsBackend::Failed(GPURosterRef roster) { return Connection(roster).failures.failed(); }

bool SysfsBackend::InventoryFailed(GPURosterRef roster) {
  return Connection(roster).failures.inventoryFailed();
}

GPURosterReadFailure SysfsBackend::PropertyFailure(GPURosterGPU gpu, const char* name) {
  return Failing(Gpu(gpu).failures, [&] { return Gpu(gpu).properties.Failure(name); });
}

GPUAwake SysfsBackend::Awake(GPURosterGPU gpu) {
  return Failing(Gpu(gpu).failures, [&] { return Gpu(gpu).properties.Awake(); });
}

// What could not be read to judge a GPU fails the inventory, which then
// counts no GPU as discrete.
bool SysfsBackend::IsDiscrete(GPURosterGPU gpu) {
  if (kEveryDeviceAGpu) return true;
  SysfsGPU& listed = Gpu(gpu);
  return Failing(listed.failures, [&] {
    const bool discrete = listed.properties.Discrete().discrete();
    return discrete && !listed.failures.inventoryFailed();
  });
}

DiscreteReason SysfsBackend::Reason(GPURosterGPU gpu, std::string* physicalFunction) {
  return Failing(Gpu(gpu).failures, [&] {
    const DiscreteVerdict& verdict = Gpu(gpu).properties.Discrete();
    if (physicalFunction != nullptr) *physicalFunction = verdict.physicalFunction;
    return verdict.reason;
  });
}

std::string SysfsBackend::Address(GPURosterGPU gpu) {
  return Failing(Gpu(gpu).failures, [&] { return Gpu(gpu).properties.device().name; });
}

// Every GPU listed has its service for the connection: its directory was
// there when it was listed, and its folder is reached from then on (held
// open on a file tree; on real sysfs named, and opened at its second file).
RegistryObjectRef SysfsBackend::CopyRegistryService(GPURosterGPU, std::uint32_t) {
  return objects_.AddService();
}

PropertyValue SysfsBackend::CopyProperty(GPURosterGPU gpu, std::uint32_t, const char* name) {
  return Failing(Gpu(gpu).failures, [&] { return Gpu(gpu).properties.Copy(name); });
}

void SysfsBackend::Close(GPURosterRef roster) {
  if (roster != &MemoryRanOut()) delete roster;
}

RegistryObjectRef SysfsBackend::EntryFromPath(RegistryConnection, const char* path) {
  try {
    return OpenEntry(path);
  } catch (...) {
    return kMemoryRanOutEntry;
  }
}

RegistryObjectRef SysfsBackend::OpenEntry(const char* path) {
  if (std::string_view(path) != kDeviceTreeRootPath) return 0;
  auto root = FsRoot::Open();
  const auto failed = [&] {
    return objects_.Add(std::nullopt, {RegistryRoot::kDmi, std::nullopt});
  };
  if (!root) return IsAbsence(errno) ? 0 : failed();
  auto source = FindRegistryRoot(*root);
  if (source.failed()) return failed();
  if (!source) return 0;
  return objects_.Add(std::move(*root), std::move(*source));
}

PropertyValue SysfsBackend::SearchProperty(RegistryObjectRef entry, const char* plane,
                                           const char* key, std::uint32_t options) {
  if (std::string_view(plane) != kDeviceTreePlane) return nullptr;
  RegistryRootEntry* found = objects_.Find(entry);
  if (found == nullptr || !found->root) return nullptr;
  try {
    auto value =
        SearchRegistry(*found->root, found->source, key, options == kRegistrySearchRecursively);
    if (value.failed()) found->failed = true;
    return value ? *value : nullptr;
  } catch (...) {
    found->failed = true;
    throw;
  }
}

bool SysfsBackend::EntryFailed(RegistryObjectRef entry) {
  if (entry == kMemoryRanOutEntry) return true;
  const RegistryRootEntry* found = objects_.Find(entry);
  return found != nullptr && found->failed;
}

void SysfsBackend::Release(RegistryObjectRef object) { objects_.Remove(object); }

}  // namespace kestrel::platform
