// SPDX-License-Identifier: MIT
// The board and the subsystem identifier, as C answers.

#include <kestrel/c.h>
#include <kestrel/kestrel.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "c/guard.h"

using kestrel::c::Guarded;
using kestrel::c::GuardedValue;

namespace {

// What errno says after a call of libkestrel that tells its failures there,
// with errno set to 0 before it.
kestrel_status Told(int error) {
  if (error == 0) return KESTREL_OK;
  return error == ENOMEM ? KESTREL_ERROR_NO_MEMORY : KESTREL_ERROR_UNREADABLE;
}

// A number of libkestrel, with the outcome that its errno tells.
template <typename Call>
kestrel_status ReadNumber(int32_t* number, Call&& call) {
  if (number == nullptr) return KESTREL_ERROR_INVALID_ARGUMENT;
  *number = 0;
  return Guarded([&] {
    errno = 0;
    const int32_t answer = call();
    const kestrel_status status = Told(errno);
    if (status == KESTREL_OK) *number = answer;
    return status;
  });
}

}  // namespace

extern "C" {

kestrel_status kestrel_board_id(char** id) noexcept {
  if (id == nullptr) return KESTREL_ERROR_INVALID_ARGUMENT;
  *id = nullptr;
  return Guarded([&] {
    errno = 0;
    const char* board = GetBoardId();
    if (const kestrel_status status = Told(errno); status != KESTREL_OK) return status;
    if (board == nullptr) return KESTREL_OK;
    // A copy, so the caller's free() works whatever the library keeps.
    *id = strdup(board);
    return *id == nullptr ? KESTREL_ERROR_NO_MEMORY : KESTREL_OK;
  });
}

// The numbers pass libkestrel's errno on: C has no room for a status there.
int32_t kestrel_config_type(bool record) noexcept {
  return GuardedValue<int32_t>(0, [&] { return ValidConfig(record ? 1 : 0); });
}

int32_t kestrel_ssid(void) noexcept {
  return GuardedValue<int32_t>(0, [] { return get_SSID(); });
}

kestrel_status kestrel_read_config_type(bool record, int32_t* type) noexcept {
  return ReadNumber(type, [&] { return ValidConfig(record ? 1 : 0); });
}

kestrel_status kestrel_read_ssid(int32_t* ssid) noexcept {
  return ReadNumber(ssid, [] { return get_SSID(); });
}

kestrel_status kestrel_read_asic_subsystem_id(int32_t* asic_subsystem_id) noexcept {
  return kestrel_read_ssid(asic_subsystem_id);
}

}  // extern "C"
