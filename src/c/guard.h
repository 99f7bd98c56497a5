// SPDX-License-Identifier: MIT
#ifndef KESTREL_C_GUARD_H
#define KESTREL_C_GUARD_H

#include <kestrel/c.h>

#include <memory>
#include <new>

// Nothing may unwind into a C caller: every exported function runs its body
// through one of these.

namespace kestrel::c {

// The body's status, or the error that an exception stands for.
template <typename Body>
kestrel_status Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return KESTREL_ERROR_NO_MEMORY;
  } catch (...) {
    return KESTREL_ERROR_INTERNAL;
  }
}

// The body's value, or `fallback` when it throws.
template <typename T, typename Body>
T GuardedValue(T fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

// Hands the object that `make` builds into its std::unique_ptr<T>& argument
// to the caller through `out`, which stays NULL on every error: `make`
// answers KESTREL_OK or the error that kept it from building.
template <typename T, typename Make>
kestrel_status Answer(T** out, Make&& make) noexcept {
  if (out == nullptr) return KESTREL_ERROR_INVALID_ARGUMENT;
  *out = nullptr;
  return Guarded([&] {
    std::unique_ptr<T> made;
    const kestrel_status status = make(made);
    if (status == KESTREL_OK) *out = made.release();
    return status;
  });
}

}  // namespace kestrel::c

#endif
