// SPDX-License-Identifier: MIT
#ifndef KESTREL_STATS_HEX_H
#define KESTREL_STATS_HEX_H

#include <array>
#include <cstdint>
#include <string>

namespace kestrel {

// The digit of each four-bit value; output is always lowercase.
extern const char hexmap[17];
// The value of each byte as a hexadecimal digit, -1 for every other byte.
extern const std::array<std::int32_t, 256> hextable;

// Two digits per byte, high four bits first, bytes in stored order: exactly
// 2 x count characters (none for a count of 0 or less).
std::string hexStr(const std::uint8_t* bytes, std::int32_t count);

// Decodes hexadecimal text of either case into 32 bits. Beyond eight digits
// the oldest fall out; reading stops early once the top bit is set, and a
// non-digit makes the result -1. The empty text gives 0.
std::int32_t hexdec(const char* text);

}  // namespace kestrel

#endif
