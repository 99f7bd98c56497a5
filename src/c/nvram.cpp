// SPDX-License-Identifier: MIT
// The firmware variable commands with C arguments.

#include <kestrel/c.h>
#include <kestrel/kestrel.h>

#include <cstring>
#include <string>

#include "c/guard.h"
#include "nvram/nvram_commands.h"

static_assert(KESTREL_NVRAM_TEXT_MAX == kestrel::kMaxSetStringText);

using kestrel::c::Guarded;

extern "C" {

void kestrel_nvram_delete(void) noexcept {
  Guarded([] {
    nvram_delete();
    return KESTREL_OK;
  });
}

kestrel_status kestrel_nvram_setstring(const char* text, size_t length) noexcept {
  if (text == nullptr && length > 0) return KESTREL_ERROR_INVALID_ARGUMENT;
  // The tool could not even start: said, rather than answered as if written.
  if (length > KESTREL_NVRAM_TEXT_MAX) return KESTREL_ERROR_INVALID_ARGUMENT;
  // A zero byte would end the argument early: `nvram` would set a shorter
  // value than the caller asked for, so the text is refused whole.
  if (length > 0 && std::memchr(text, '\0', length) != nullptr) {
    return KESTREL_ERROR_INVALID_ARGUMENT;
  }

  return Guarded([&] {
    nvram_setstring(length == 0 ? std::string() : std::string(text, length));
    return KESTREL_OK;
  });
}

void kestrel_nvram_setfromto(int32_t first, int32_t second) noexcept {
  Guarded([&] {
    nvram_setfromto(first, second);
    return KESTREL_OK;
  });
}

}  // extern "C"
