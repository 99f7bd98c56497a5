// SPDX-License-Identifier: MIT
// The public GPU enumeration and registry functions: null checks and the
// no-exception guarantee, then the backend in use.

#include <atomic>
#include <cerrno>
#include <string_view>
#include <utility>

#include "common/no_throw.h"
#include "platform/backend.h"
#include "platform/linux/pci/power_rule.h"
#include "platform/linux/sysfs_backend.h"
#include "platform/values.h"

namespace kestrel::platform {
namespace {

// A test may install its backend while other threads call in.
std::atomic<Backend*> installed = nullptr;

// A power file's text as a property, for the rule.
struct PowerProperty {
  // Copies the property and points `file` at its bytes. An absent property, or one that is not
  // data, yields no byte pointer, so `file` keeps its default state.
  PowerProperty(Backend& backend, GPURosterGPU gpu, const char* name)
      : value(backend.CopyProperty(gpu, 0, name)) {
    const auto* bytes = reinterpret_cast<const char*>(PropertyValueGetBytePtr(value));
    const auto length = static_cast<std::size_t>(PropertyValueGetLength(value));
    // An empty data value still has a non-null pointer, so it counts as text of length 0 and not
    // as a missing file.
    if (bytes != nullptr) file = {PowerFile::Kind::kText, std::string_view(bytes, length)};
    // Drops one trailing zero byte, so the 7 bytes "active\0" become the 6 of "active" and compare
    // equal to plain text.
    if (file.text.ends_with('\0')) file.text.remove_suffix(1);
  }
  // Ends the life of the bytes that `file.text` views. A null value is accepted by the release.
  ~PowerProperty() { PropertyValueRelease(value); }
  // A copy would release the same value a second time.
  PowerProperty(const PowerProperty&) = delete;
  PowerProperty& operator=(const PowerProperty&) = delete;
  PropertyValue value;
  // Views memory owned by `value`, so it must not be used after this object is gone.
  PowerFile file;
};

}  // namespace

// A backend that has only the properties knows no file that is not a
// regular file: a property it lacks is absent.
GPUAwake Backend::Awake(GPURosterGPU gpu) {
  // Both properties are copied whatever the first one says, and both stay alive until AwakeFrom
  // has read their views.
  const PowerProperty status(*this, gpu, "runtime-status");
  const PowerProperty state(*this, gpu, "power-state");
  return AwakeFrom(status.file, state.file);
}

// Loads the pointer once, so a concurrent SetBackend(nullptr) cannot make it null between the test
// and the use. The sysfs backend is built on the first call that finds none installed; the
// language makes that happen once even when threads race.
Backend& CurrentBackend() {
  if (Backend* backend = installed.load()) return *backend;
  static SysfsBackend sysfs;
  return sysfs;
}

// Null returns to the sysfs backend. The pointer is not owned, so the backend must outlive the
// calls that use it. Handles carry no link to their maker: a roster opened before a switch is
// passed to the new backend afterwards.
void SetBackend(Backend* backend) { installed = backend; }

}  // namespace kestrel::platform

using kestrel::NoThrow;
using kestrel::platform::CurrentBackend;

GPURosterRef GPURosterOpen() {
  return NoThrow<GPURosterRef>(nullptr, [] { return CurrentBackend().Open(); });
}

bool GPURosterWaitForPublish(GPURosterRef roster, std::int32_t timeoutMs) {
  if (roster == nullptr) return false;
  return NoThrow(false, [&] { return CurrentBackend().WaitForPublish(roster, timeoutMs); });
}

void GPURosterForEachGPU(GPURosterRef roster, const GPURosterCallback& callback) {
  if (roster == nullptr || !callback) return;
  NoThrow([&] { CurrentBackend().ForEachGPU(roster, callback); });
}

// No roster means no failure, but an exception while asking counts as one, so the two early
// answers differ on purpose.
bool GPURosterFailed(GPURosterRef roster) {
  if (roster == nullptr) return false;
  return NoThrow(true, [&] { return CurrentBackend().Failed(roster); });
}

bool GPURosterInventoryFailed(GPURosterRef roster) {
  if (roster == nullptr) return false;
  return NoThrow(true, [&] { return CurrentBackend().InventoryFailed(roster); });
}

GPURosterReadFailure GPURosterGPUPropertyFailure(GPURosterGPU gpu, const char* name) {
  if (gpu == nullptr || name == nullptr) return {};
  // Built before the guarded call, so the fallback is ready when the backend throws. It carries
  // ENOMEM, which keeps it distinct from the empty result given for null arguments.
  GPURosterReadFailure outOfMemory;
  outOfMemory.error = ENOMEM;
  return NoThrow<GPURosterReadFailure>(std::move(outOfMemory),
                                       [&] { return CurrentBackend().PropertyFailure(gpu, name); });
}

GPUAwake GPURosterGPUAwake(GPURosterGPU gpu) {
  if (gpu == nullptr) return GPUAwake::kUnknown;
  return NoThrow(GPUAwake::kUnknown, [&] { return CurrentBackend().Awake(gpu); });
}

bool GPURosterGPUIsDiscrete(GPURosterGPU gpu) {
  if (gpu == nullptr) return false;
  return NoThrow(false, [&] { return CurrentBackend().IsDiscrete(gpu); });
}

// kBusZero is the answer both for a null GPU and for an exception. With a null GPU,
// `physicalFunction` is left as it was.
DiscreteReason GPURosterGPUDiscreteReason(GPURosterGPU gpu, std::string* physicalFunction) {
  if (gpu == nullptr) return DiscreteReason::kBusZero;
  return NoThrow(DiscreteReason::kBusZero,
                 [&] { return CurrentBackend().Reason(gpu, physicalFunction); });
}

std::string GPURosterGPUGetAddress(GPURosterGPU gpu) {
  if (gpu == nullptr) return {};
  return NoThrow<std::string>({}, [&] { return CurrentBackend().Address(gpu); });
}

RegistryObjectRef GPURosterGPUCopyRegistryService(GPURosterGPU gpu, std::uint32_t options) {
  if (gpu == nullptr) return 0;
  return NoThrow<RegistryObjectRef>(
      0, [&] { return CurrentBackend().CopyRegistryService(gpu, options); });
}

// The result belongs to the caller, who gives it up with PropertyValueRelease; null stands for no
// value.
PropertyValue GPURosterGPUCopyProperty(GPURosterGPU gpu, std::uint32_t options, const char* name) {
  if (gpu == nullptr || name == nullptr) return nullptr;
  return NoThrow<PropertyValue>(nullptr,
                                [&] { return CurrentBackend().CopyProperty(gpu, options, name); });
}

// Leaves null to the backend, so each Close implementation has to accept it.
void GPURosterClose(GPURosterRef roster) {
  NoThrow([&] { CurrentBackend().Close(roster); });
}

RegistryObjectRef RegistryEntryFromPath(RegistryConnection connection, const char* path) {
  if (path == nullptr) return 0;
  return NoThrow<RegistryObjectRef>(
      0, [&] { return CurrentBackend().EntryFromPath(connection, path); });
}

// The allocator is ignored. The backend receives the key's own text and not a copy, so `key` must
// stay alive until the call returns.
PropertyValue RegistryEntrySearchProperty(RegistryObjectRef entry, const char* plane,
                                          StringValue key, ValueAllocator /*allocator*/,
                                          std::uint32_t options) {
  if (entry == 0 || plane == nullptr || key == nullptr) return nullptr;
  return NoThrow<PropertyValue>(nullptr, [&] {
    return CurrentBackend().SearchProperty(entry, plane, StringValueGetText(key), options);
  });
}

bool RegistryObjectFailed(RegistryObjectRef object) {
  if (object == 0) return false;
  return NoThrow(true, [&] { return CurrentBackend().EntryFailed(object); });
}

void RegistryObjectRelease(RegistryObjectRef object) {
  if (object == 0) return;
  NoThrow([&] { CurrentBackend().Release(object); });
}
