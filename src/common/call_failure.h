// SPDX-License-Identifier: MIT
#ifndef KESTREL_COMMON_CALL_FAILURE_H
#define KESTREL_COMMON_CALL_FAILURE_H

#include <cerrno>

namespace kestrel {

// A failure met on this thread where the answer has no room to say so
// (GetBoardId, ValidConfig and get_SSID answer only a text or a number),
// named by an errno: EIO when a read failed, ENOMEM when memory ran out. A
// report that makes such a call asks after it and answers as if nothing had
// opened; the exported call tells it to its caller through errno. The first
// failure noted is kept.
void NoteCallFailure(int error);
// The failure noted on this thread since the last time it was asked, or 0;
// forgets it.
int TakeCallFailure();

// Runs one exported call that answers only a text or a number, and answers
// `fallback` if it throws (memory ran out). A failure noted in it is told
// through errno, which it otherwise leaves as the caller had it (as readdir
// does, so that a caller can set it to 0 first), and stays noted for a call
// of the library that made this one.
template <typename Result, typename Body>
Result TellingFailure(Result fallback, Body&& body) noexcept {
  const int callerErrno = errno;
  const int earlier = TakeCallFailure();
  Result result = fallback;
  try {
    result = body();
  } catch (...) {
    NoteCallFailure(ENOMEM);
  }
  const int failure = TakeCallFailure();
  NoteCallFailure(earlier);
  NoteCallFailure(failure);
  errno = failure != 0 ? failure : callerErrno;
  return result;
}

}  // namespace kestrel

#endif
