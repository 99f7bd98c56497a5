// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_BACKEND_H
#define KESTREL_PLATFORM_BACKEND_H

#include <kestrel/platform.h>

#include <cstdint>
#include <string>

// Backends derive their connection and GPU handles from these.
struct GPURosterObject {
  virtual ~GPURosterObject() = default;
};
struct GPURosterGPUObject {
  virtual ~GPURosterGPUObject() = default;
};

namespace kestrel::platform {

// The one narrow interface behind the public GPURoster* and Registry*
// functions. The public functions handle null handles and exceptions; a
// backend is only given the handles it made. Absence is answered with null
// or 0; a failure to read is answered the same way and also fails the
// connection (or registry entry) it happened in.
class Backend {
 public:
  virtual ~Backend() = default;

  // A connection, or null when enumeration cannot start.
  virtual GPURosterRef Open() = 0;
  // True when the GPUs are published (possibly without waiting).
  virtual bool WaitForPublish(GPURosterRef roster, std::int32_t timeoutMs) = 0;
  // Calls `callback` once per GPU, synchronously, in a stable order.
  virtual void ForEachGPU(GPURosterRef roster, const GPURosterCallback& callback) = 0;
  // True once a read of the connection failed for a reason but absence, or
  // memory ran out in it: it has not answered for the whole machine.
  virtual bool Failed(GPURosterRef roster) = 0;
  // True once a failure means not even which GPUs there are stands (see
  // GPURosterInventoryFailed); a backend that cannot tell answers Failed.
  virtual bool InventoryFailed(GPURosterRef roster) { return Failed(roster); }
  // Why the last read of the property `name` failed; error 0 when it did not.
  virtual GPURosterReadFailure PropertyFailure(GPURosterGPU, const char*) { return {}; }
  // Asleep or awake by the one rule, from the power files as first read.
  virtual GPUAwake Awake(GPURosterGPU gpu);
  virtual bool IsDiscrete(GPURosterGPU gpu) = 0;
  // Why the GPU is or is not discrete; the physical function's address goes
  // to `physicalFunction` (when not null) for a virtual function.
  virtual DiscreteReason Reason(GPURosterGPU gpu, std::string* physicalFunction) = 0;
  // The GPU's PCI address "DDDD:BB:dd.f", or empty when the backend has none.
  virtual std::string Address(GPURosterGPU gpu) = 0;
  // A new registry reference, or 0 when the GPU has no registry service.
  virtual RegistryObjectRef CopyRegistryService(GPURosterGPU gpu, std::uint32_t options) = 0;
  // A new value, or null when the GPU lacks the property.
  virtual PropertyValue CopyProperty(GPURosterGPU gpu, std::uint32_t options, const char* name) = 0;
  // Ends a connection made by Open; also called with null, which does nothing.
  virtual void Close(GPURosterRef roster) = 0;

  // A new reference to the entry at `path`, or 0.
  virtual RegistryObjectRef EntryFromPath(RegistryConnection connection, const char* path) = 0;
  // A new value of the first property named `key`, or null.
  virtual PropertyValue SearchProperty(RegistryObjectRef entry, const char* plane, const char* key,
                                       std::uint32_t options) = 0;
  // True once opening the entry or a search in it failed for a reason but
  // absence: what it answered may not be all there is.
  virtual bool EntryFailed(RegistryObjectRef entry) = 0;
  // Gives up a reference made by this backend (never called with 0).
  virtual void Release(RegistryObjectRef object) = 0;
};

// The backend in use: the sysfs backend unless a test installed another.
Backend& CurrentBackend();
// Installs `backend` (not owned); null restores the sysfs backend.
void SetBackend(Backend* backend);

}  // namespace kestrel::platform

#endif
