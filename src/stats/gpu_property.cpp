// SPDX-License-Identifier: MIT
#include "stats/gpu_property.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "stats/hex.h"

namespace kestrel {

// Acquires a GPU's property for a scope and renders data values as hexadecimal. The constructor
// reads the property once a service is obtained, and the destructor releases what was acquired.
// DataHex validates length and kind, copies the bytes into a local buffer and passes it to hexStr.
GPUProperty::GPUProperty(GPURosterGPU gpu, const char* name)
    : service_(GPURosterGPUCopyRegistryService(gpu, 0)) {
  if (service_ != 0) value_ = GPURosterGPUCopyProperty(gpu, 0, name);
}

GPUProperty::~GPUProperty() {
  if (value_ != nullptr) PropertyValueRelease(value_);
  if (service_ != 0) RegistryObjectRelease(service_);
}

std::optional<std::string> DataHex(PropertyValue value, std::size_t most) {
  const std::int64_t length = PropertyValueGetLength(value);
  if (!PropertyValueIsData(value)) return std::nullopt;
  // This bound keeps the later narrowing to a 32-bit count exact.
  if (length < 0 || length > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  const auto size = static_cast<std::size_t>(length);
  // The values hexed are a few bytes: those are copied to the stack.
  std::array<std::uint8_t, 64> shortBytes;
  std::vector<std::uint8_t> longBytes;
  if (size > shortBytes.size()) longBytes.resize(size);
  // Up to 64 bytes longBytes stays empty, which selects the stack buffer.
  std::uint8_t* bytes = longBytes.empty() ? shortBytes.data() : longBytes.data();
  if (size > 0) PropertyValueGetBytes(value, 0, length, bytes);
  return hexStr(bytes, static_cast<std::int32_t>(std::min(size, most)));
}

}  // namespace kestrel
