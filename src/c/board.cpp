// SPDX-License-Identifier: MIT
// The board and the subsystem identifier, as C answers.

#include <kestrel/c.h>
#include <kestrel/kestrel.h>

#include <cstdlib>
#include <cstring>

#include "c/guard.h"

using kestrel::c::Guarded;
using kestrel::c::GuardedValue;

extern "C" {

kestrel_status kestrel_board_id(char** id) noexcept {
  if (id == nullptr) return KESTREL_ERROR_INVALID_ARGUMENT;
  *id = nullptr;
  return Guarded([&] {
    const char* board = GetBoardId();
    if (board == nullptr) return KESTREL_OK;
    // A copy, so the caller's free() works whatever the library keeps.
    *id = strdup(board);
    return *id == nullptr ? KESTREL_ERROR_NO_MEMORY : KESTREL_OK;
  });
}

int32_t kestrel_config_type(bool record) noexcept {
  return GuardedValue<int32_t>(0, [&] { return ValidConfig(record ? 1 : 0); });
}

int32_t kestrel_ssid(void) noexcept {
  return GuardedValue<int32_t>(0, [] { return get_SSID(); });
}

}  // extern "C"
