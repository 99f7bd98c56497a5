// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_SYSFS_BACKEND_H
#define KESTREL_PLATFORM_LINUX_SYSFS_BACKEND_H

#include <cstddef>

#include "platform/backend.h"
#include "platform/linux/registry/registry_objects.h"

namespace kestrel::platform {

// Reads GPUs and the board identifier from sysfs under "/" or KESTREL_FSROOT.
class SysfsBackend final : public Backend {
 public:
  // roster.cpp calls these overrides inside NoThrow, so an implementation may throw; the public
  // caller then gets that function's fallback, which is null for Open.
  GPURosterRef Open() override;
  bool WaitForPublish(GPURosterRef roster, std::int32_t timeoutMs) override;
  void ForEachGPU(GPURosterRef roster, const GPURosterCallback& callback) override;
  bool Failed(GPURosterRef roster) override;
  bool InventoryFailed(GPURosterRef roster) override;
  GPURosterReadFailure PropertyFailure(GPURosterGPU gpu, const char* name) override;
  // Replaces the base version, which judges from two copied properties and takes a property it
  // lacks for an absent file.
  GPUAwake Awake(GPURosterGPU gpu) override;
  bool IsDiscrete(GPURosterGPU gpu) override;
  DiscreteReason Reason(GPURosterGPU gpu, std::string* physicalFunction) override;
  std::string Address(GPURosterGPU gpu) override;
  RegistryObjectRef CopyRegistryService(GPURosterGPU gpu, std::uint32_t options) override;
  PropertyValue CopyProperty(GPURosterGPU gpu, std::uint32_t options, const char* name) override;
  // May receive null: GPURosterClose passes its argument on unchecked, unlike the other public
  // roster functions.
  void Close(GPURosterRef roster) override;
  RegistryObjectRef EntryFromPath(RegistryConnection connection, const char* path) override;
  PropertyValue SearchProperty(RegistryObjectRef entry, const char* plane, const char* key,
                               std::uint32_t options) override;
  bool EntryFailed(RegistryObjectRef entry) override;
  void Release(RegistryObjectRef object) override;

  // References handed out and not yet given up.
  std::size_t LiveRegistryObjects() const { return objects_.size(); }

 private:
  GPURosterRef OpenConnection();
  RegistryObjectRef OpenEntry(const char* path);

  // CurrentBackend() keeps a single SysfsBackend for the process, so callers share this table
  // whenever no other backend is installed.
  RegistryObjects objects_;
};

}  // namespace kestrel::platform

#endif
