// SPDX-License-Identifier: MIT
// hexdec reads text up to its terminator and never past it, whatever the
// bytes; hexStr's output always decodes as the bytes' last four.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "stats/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // cut at a zero byte
  (void)kestrel::hexdec(text.c_str());

  // Up to four bytes decode to their big-endian value.
  const std::size_t n = size < 4 ? size : 4;
  std::uint32_t expected = 0;
  for (std::size_t i = 0; i < n; ++i) expected = (expected << 8) | data[i];
  const std::string digits = kestrel::hexStr(data, static_cast<std::int32_t>(n));
  if (digits.size() != 2 * n) std::abort();
  if (static_cast<std::uint32_t>(kestrel::hexdec(digits.c_str())) != expected) std::abort();
  return 0;
}
