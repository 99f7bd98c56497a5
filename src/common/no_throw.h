// SPDX-License-Identifier: MIT
#ifndef KESTREL_COMMON_NO_THROW_H
#define KESTREL_COMMON_NO_THROW_H

#include <utility>

namespace kestrel {

// Runs `body` and answers `fallback` if it throws: nothing may leave an
// exported function, and the only exception left on these paths is an
// allocation failure.
template <typename Result, typename Body>
Result NoThrow(Result fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fallback;
  }
}

template <typename Body>
void NoThrow(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace kestrel

#endif
