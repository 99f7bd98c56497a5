// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_HOSTS_FAILING_ALLOCATOR_H
#define KESTREL_TESTS_HOSTS_FAILING_ALLOCATOR_H

// The program's operator new, which a test can make fail, as a host short of
// memory would: only allocations on the calling thread count.

namespace kestrel::testing {

// From now on, the `nth` allocation on this thread fails (1: the next one);
// the ones after it succeed again, or with `onward` fail too. 0 fails none,
// and only counts.
void FailAllocation(long nth, bool onward = false);
// Fails none from now on; answers the allocations made on this thread since
// FailAllocation.
long StopFailing();

}  // namespace kestrel::testing

#endif
