// SPDX-License-Identifier: MIT
// Report values hold whatever bytes a machine's files held; the JSON output
// must stay valid for any of them.

#include <cstdlib>
#include <string>
#include <string_view>

#include "json.h"

namespace {

// A JSON string literal: quotes around text with no raw control character,
// only valid escapes, and valid UTF-8 (checked loosely: no stray bytes).
bool IsJsonString(const std::string& s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"') return false;
    if (c == '\\') {
      const char e = s[++i];
      if (e == 'u') {
        i += 4;
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
      if (i + 1 >= s.size()) return false;
    } else if (c >= 0x80) {
      std::size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 99;
      if (c > 0xF4 || i + n + 1 >= s.size()) return false;
      for (std::size_t k = 1; k <= n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
      }
      i += n;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string json =
      kestrel::cli::JsonString(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!IsJsonString(json)) std::abort();
  return 0;
}
