// SPDX-License-Identifier: MIT
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace kestrel::testing {
namespace {

// Replaces the program's global operator new and delete with ones over malloc and free, whose
// failures a test can schedule. FailAllocation arms the state below, Allocate consults it on each
// request, and StopFailing disarms it and returns the count. The state is thread_local, so arming
// one thread leaves the others' allocations alone.
thread_local long untilFailure = 0;
thread_local bool failOnward = false;
thread_local bool failing = false;
thread_local long made = 0;
thread_local bool counting = false;

// Null for the allocations chosen to fail.
void* Allocate(std::size_t size) noexcept {
  if (counting) ++made;
  // Reaches zero once and then stays there: with 3, two requests succeed and the third sets the
  // flag.
  if (untilFailure > 0 && --untilFailure == 0) failing = true;
  if (failing) {
    // Without failOnward this clears the flag, so a single request fails.
    failing = failOnward;
    return nullptr;
  }
  // malloc(0) may return null, which AllocateOrThrow would take for a failure.
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  void* memory = Allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

void FailAllocation(long nth, bool onward) {
  untilFailure = nth;
  failOnward = onward;
  failing = false;
  made = 0;
  counting = true;
}

long StopFailing() {
  untilFailure = 0;
  failing = false;
  counting = false;
  return made;
}

}  // namespace kestrel::testing

using kestrel::testing::Allocate;
using kestrel::testing::AllocateOrThrow;

// Every form the libraries use; the aligned ones keep the standard library's.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
