// Placeholder until the sysfs reader lands: sees no GPU and no board.
#include "platform/linux/sysfs_backend.h"

namespace kestrel::platform {

GPURosterRef SysfsBackend::Open() { return nullptr; }
bool SysfsBackend::WaitForPublish(GPURosterRef, std::int32_t) { return true; }
void SysfsBackend::ForEachGPU(GPURosterRef, const GPURosterCallback&) {}
bool SysfsBackend::IsDiscrete(GPURosterGPU) { return false; }
RegistryObjectRef SysfsBackend::CopyRegistryService(GPURosterGPU, std::uint32_t) { return 0; }
PropertyValue SysfsBackend::CopyProperty(GPURosterGPU, std::uint32_t, const char*) {
  return nullptr;
}
void SysfsBackend::Close(GPURosterRef) {}
RegistryObjectRef SysfsBackend::EntryFromPath(RegistryConnection, const char*) { return 0; }
PropertyValue SysfsBackend::SearchProperty(RegistryObjectRef, const char*, const char*,
                                           std::uint32_t) {
  return nullptr;
}
void SysfsBackend::Release(RegistryObjectRef) {}

}  // namespace kestrel::platform
