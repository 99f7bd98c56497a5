// SPDX-License-Identifier: MIT
#include "stats/call_failure.h"

#include <utility>

namespace kestrel {
namespace {

// Per thread: a call on another thread must not fail this one's report.
thread_local bool noted = false;

}  // namespace

void NoteCallFailure() { noted = true; }

bool TakeCallFailure() { return std::exchange(noted, false); }

}  // namespace kestrel
