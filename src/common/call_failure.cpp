// SPDX-License-Identifier: MIT
#include "common/call_failure.h"

#include <utility>

namespace kestrel {
namespace {

// Per thread: a call on another thread must not fail this one's report.
thread_local int noted = 0;

}  // namespace

void NoteCallFailure(int error) {
  if (noted == 0) noted = error;
}

int TakeCallFailure() { return std::exchange(noted, 0); }

}  // namespace kestrel
