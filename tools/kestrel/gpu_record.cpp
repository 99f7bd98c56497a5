// SPDX-License-Identifier: MIT
#include "gpu_record.h"

namespace kestrel::cli {

// Turns a listing entry into a row of seven fields in a fixed order. A missing value becomes a
// null field and is never left out, so rows keep the same keys and positions; an address counts as
// missing when it is empty.
Field OptionalHex(const char* key, const std::optional<std::uint32_t>& value, int digits) {
  return value ? StringField(key, HexDigits(*value, digits)) : NullField(key);
}

Record GpuRecord(const listing::GpuListing& gpu) {
  return {
      gpu.index ? StringField("index", IndexName(*gpu.index)) : NullField("index"),
      gpu.address.empty() ? NullField("address") : StringField("address", gpu.address),
      gpu.bus ? NumberField("bus", *gpu.bus) : NullField("bus"),
      BoolField("discrete", gpu.discrete),
      OptionalHex("device", gpu.device, 4),
      OptionalHex("revision", gpu.revision, 2),
      gpu.model ? StringField("model", *gpu.model) : NullField("model"),
  };
}

}  // namespace kestrel::cli
