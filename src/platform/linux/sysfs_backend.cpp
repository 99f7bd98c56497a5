// SPDX-License-Identifier: MIT
#include "platform/linux/sysfs_backend.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/gpu_properties.h"
#include "platform/linux/pci_devices.h"

namespace kestrel::platform {
namespace {

struct SysfsGPU : GPURosterGPUObject {
  explicit SysfsGPU(GpuProperties p) : properties(std::move(p)) {}
  GpuProperties properties;
};

// The GPUs are found when the connection opens; every pass sees the same
// ones, and what a pass read is kept for the next.
struct SysfsRoster : GPURosterObject {
  explicit SysfsRoster(FsRoot r) : root(std::move(r)) {}
  FsRoot root;
  DeviceNames names{root};
  std::vector<SysfsGPU> gpus;
};

SysfsGPU& Gpu(GPURosterGPU gpu) { return *static_cast<SysfsGPU*>(gpu); }

}  // namespace

GPURosterRef SysfsBackend::Open() {
  auto root = FsRoot::Open();
  if (!root) return nullptr;
  auto roster = std::make_unique<SysfsRoster>(std::move(*root));
  auto controllers = ListDisplayControllers(roster->root);
  if (!controllers) return nullptr;
  roster->gpus.reserve(controllers->size());  // the GPU handles must not move
  for (auto& controller : *controllers) {
    roster->gpus.emplace_back(GpuProperties(std::move(controller), roster->root, roster->names));
  }
  return roster.release();
}

bool SysfsBackend::WaitForPublish(GPURosterRef, std::int32_t) { return true; }

void SysfsBackend::ForEachGPU(GPURosterRef roster, const GPURosterCallback& callback) {
  for (auto& gpu : static_cast<SysfsRoster*>(roster)->gpus) callback(&gpu);
}

bool SysfsBackend::IsDiscrete(GPURosterGPU gpu) {
  return platform::IsDiscrete(Gpu(gpu).properties.device().address);
}

std::string SysfsBackend::Address(GPURosterGPU gpu) { return Gpu(gpu).properties.device().name; }

// Every GPU listed has its service for the connection: its directory was
// there when it was listed, and is held open since.
RegistryObjectRef SysfsBackend::CopyRegistryService(GPURosterGPU, std::uint32_t) {
  return objects_.AddService();
}

PropertyValue SysfsBackend::CopyProperty(GPURosterGPU gpu, std::uint32_t, const char* name) {
  return Gpu(gpu).properties.Copy(name);
}

void SysfsBackend::Close(GPURosterRef roster) { delete roster; }

RegistryObjectRef SysfsBackend::EntryFromPath(RegistryConnection, const char* path) {
  if (std::string_view(path) != kDeviceTreeRootPath) return 0;
  auto root = FsRoot::Open();
  if (!root) return 0;
  const auto kind = FindRegistryRoot(*root);
  if (!kind) return 0;
  return objects_.Add(RegistryRootEntry{std::move(*root), *kind});
}

PropertyValue SysfsBackend::SearchProperty(RegistryObjectRef entry, const char* plane,
                                           const char* key, std::uint32_t options) {
  if (std::string_view(plane) != kDeviceTreePlane) return nullptr;
  const RegistryRootEntry* found = objects_.Find(entry);
  if (found == nullptr) return nullptr;
  return SearchRegistry(found->root, found->kind, key, options == kRegistrySearchRecursively);
}

void SysfsBackend::Release(RegistryObjectRef object) { objects_.Remove(object); }

}  // namespace kestrel::platform
