// SPDX-License-Identifier: MIT
#ifndef KESTREL_STATS_CALL_FAILURE_H
#define KESTREL_STATS_CALL_FAILURE_H

namespace kestrel {

// A failure met on this thread where the answer has no room to say so (the
// board identifier's search, which answers only a text or null): the report
// that made the call asks after it, and answers as if nothing had opened.
void NoteCallFailure();
// Whether a failure was noted on this thread since the last time it was
// asked; forgets it.
bool TakeCallFailure();

// Runs `body` and answers `fallback` if it throws, noting the failure: an
// answer made short by memory must not pass for the machine's.
template <typename Result, typename Body>
Result NoThrowNoting(Result fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    NoteCallFailure();
    return fallback;
  }
}

}  // namespace kestrel

#endif
