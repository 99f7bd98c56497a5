// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_BACKEND_WRAPPER_H
#define KESTREL_PLATFORM_BACKEND_WRAPPER_H

#include "platform/backend.h"

namespace kestrel::platform {

// Forwards every call to another backend, so that a test double can override
// only the call it breaks.
class BackendWrapper : public Backend {
 public:
  // The target is borrowed, not owned: it must outlive the wrapper.
  explicit BackendWrapper(Backend& target) : target_(target) {}

  GPURosterRef Open() override { return target_.Open(); }
  bool WaitForPublish(GPURosterRef roster, std::int32_t timeoutMs) override {
    return target_.WaitForPublish(roster, timeoutMs);
  }
  void ForEachGPU(GPURosterRef roster, const GPURosterCallback& callback) override {
    target_.ForEachGPU(roster, callback);
  }
  bool Failed(GPURosterRef roster) override { return target_.Failed(roster); }
  bool IsDiscrete(GPURosterGPU gpu) override { return target_.IsDiscrete(gpu); }
  DiscreteReason Reason(GPURosterGPU gpu, std::string* physicalFunction) override {
    return target_.Reason(gpu, physicalFunction);
  }
  std::string Address(GPURosterGPU gpu) override { return target_.Address(gpu); }
  RegistryObjectRef CopyRegistryService(GPURosterGPU gpu, std::uint32_t options) override {
    return target_.CopyRegistryService(gpu, options);
  }
  PropertyValue CopyProperty(GPURosterGPU gpu, std::uint32_t options, const char* name) override {
    return target_.CopyProperty(gpu, options, name);
  }
  void Close(GPURosterRef roster) override { target_.Close(roster); }
  RegistryObjectRef EntryFromPath(RegistryConnection connection, const char* path) override {
    return target_.EntryFromPath(connection, path);
  }
  PropertyValue SearchProperty(RegistryObjectRef entry, const char* plane, const char* key,
                               std::uint32_t options) override {
    return target_.SearchProperty(entry, plane, key, options);
  }
  bool EntryFailed(RegistryObjectRef entry) override { return target_.EntryFailed(entry); }
  void Release(RegistryObjectRef object) override { target_.Release(object); }

 private:
  Backend& target_;
};

}  // namespace kestrel::platform

#endif
