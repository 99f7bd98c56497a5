// SPDX-License-Identifier: MIT
#include "stats/gpu_property.h"

#include <limits>

namespace kestrel {

GPUProperty::GPUProperty(GPURosterGPU gpu, const char* name)
    : service_(GPURosterGPUCopyRegistryService(gpu, 0)) {
  if (service_ != 0) value_ = GPURosterGPUCopyProperty(gpu, 0, name);
}

GPUProperty::~GPUProperty() {
  if (value_ != nullptr) PropertyValueRelease(value_);
  if (service_ != 0) RegistryObjectRelease(service_);
}

std::optional<std::vector<std::uint8_t>> DataBytes(PropertyValue value) {
  const std::int64_t length = PropertyValueGetLength(value);
  if (!PropertyValueIsData(value)) return std::nullopt;
  if (length < 0 || length > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (length > 0) PropertyValueGetBytes(value, 0, length, bytes.data());
  return bytes;
}

}  // namespace kestrel
