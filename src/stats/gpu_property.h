// SPDX-License-Identifier: MIT
#ifndef KESTREL_STATS_GPU_PROPERTY_H
#define KESTREL_STATS_GPU_PROPERTY_H

#include <kestrel/platform.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrel {

// One registry property of one GPU, held for the length of a scope. The
// registry service is asked for only to learn that the GPU has one; the
// property is read through the GPU handle, and not at all without a service.
// Gives up the value first, then the service reference.
class GPUProperty {
 public:
  GPUProperty(GPURosterGPU gpu, const char* name);
  ~GPUProperty();
  GPUProperty(const GPUProperty&) = delete;
  GPUProperty& operator=(const GPUProperty&) = delete;

  // Null when the GPU has no registry service or no such property.
  PropertyValue value() const { return value_; }

 private:
  RegistryObjectRef service_ = 0;
  PropertyValue value_ = nullptr;
};

// The first `most` bytes of a data value in hexadecimal: asks for the
// length, then the kind, and copies all the bytes only from a data value.
// Nullopt for any other kind, and for a length that a 32-bit byte count
// cannot hold.
std::optional<std::string> DataHex(PropertyValue value, std::size_t most = SIZE_MAX);

}  // namespace kestrel

#endif
