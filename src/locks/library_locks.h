// SPDX-License-Identifier: MIT
#ifndef KESTREL_LOCKS_LIBRARY_LOCKS_H
#define KESTREL_LOCKS_LIBRARY_LOCKS_H

#include <mutex>

#include "locks/call_lock.h"

// The library's two process-wide locks, both fork-safe (call_lock.h).
//
// Lock order: a thread holds at most one of them at a time. What holds the
// state lock never runs a command, and what runs commands touches no state,
// so a call that runs no command never waits behind another thread's command.

namespace kestrel {

// The index table, the subsystem id and the held board identifiers: held by
// the reports (up to their closing work), get_SSID, GetBoardId, ValidConfig
// and the collectors. Recursive: a report calls ValidConfig and the
// collectors on its own thread.
CallLock& StateLock();

// The firmware variables: held by each firmware variable command and by the
// update log's gathering, so that the dynamic report's log and deletions are
// not mixed with another thread's commands.
CallLock& CommandLock();

}  // namespace kestrel

#endif
