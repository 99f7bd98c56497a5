// SPDX-License-Identifier: MIT
#ifndef KESTREL_COMMON_VALUE_TEXT_H
#define KESTREL_COMMON_VALUE_TEXT_H

#include <kestrel/platform.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kestrel {

// The text in `size` bytes: up to the first zero byte, never past `size`.
inline std::string_view TextUpToZero(const char* bytes, std::size_t size) {
  const void* zero = std::memchr(bytes, '\0', size);
  return {bytes, zero == nullptr
                     ? size
                     : static_cast<std::size_t>(static_cast<const char*>(zero) - bytes)};
}

// The text a data value holds: its bytes up to the first zero byte, never
// past its length; empty for a value without bytes. The view lives as long
// as the value.
inline std::string_view TextUpToZero(PropertyValue value) {
  const auto* bytes = reinterpret_cast<const char*>(PropertyValueGetBytePtr(value));
  const std::int64_t length = PropertyValueGetLength(value);
  if (bytes == nullptr || length <= 0) return {};
  return TextUpToZero(bytes, static_cast<std::size_t>(length));
}

}  // namespace kestrel

#endif
