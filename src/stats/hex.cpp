// SPDX-License-Identifier: MIT
#include "stats/hex.h"

namespace kestrel {

// Converts bytes to lowercase hexadecimal text and decodes hexadecimal text into 32 bits. Encoding
// picks a digit from hexmap for each half byte, while decoding looks characters up in hextable.
// Both tables are constant, so calls share no mutable state.
const char hexmap[17] = "0123456789abcdef";

namespace {

constexpr std::array<std::int32_t, 256> MakeHexTable() {
  std::array<std::int32_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int c = '0'; c <= '9'; ++c) table[c] = c - '0';
  for (int c = 'a'; c <= 'f'; ++c) table[c] = c - 'a' + 10;
  for (int c = 'A'; c <= 'F'; ++c) table[c] = c - 'A' + 10;
  return table;
}

}  // namespace

const std::array<std::int32_t, 256> hextable = MakeHexTable();

std::string hexStr(const std::uint8_t* bytes, std::int32_t count) {
  if (count <= 0) return {};
  std::string text(2 * static_cast<std::size_t>(count), '0');
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    text[2 * i] = hexmap[bytes[i] >> 4];
    text[2 * i + 1] = hexmap[bytes[i] & 0x0f];
  }
  return text;
}

std::int32_t hexdec(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  // Unsigned, so that the shift drops the bits pushed out of the 32; a -1
  // entry sets them all.
  std::uint32_t accumulator = 0;
  for (const auto* c = reinterpret_cast<const unsigned char*>(text);; ++c) {
    // For "1A", the accumulator goes from 1 to 0x1a, which is 26.
    accumulator = (accumulator << 4) | static_cast<std::uint32_t>(hextable[*c]);
    // Looking one character ahead stops before the terminator is decoded. A non-digit sets the top
    // bit, so it ends the loop too.
    if (c[1] == '\0' || (accumulator & 0x80000000u) != 0) break;
  }
  return static_cast<std::int32_t>(accumulator);
}

}  // namespace kestrel
