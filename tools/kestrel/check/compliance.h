// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_CHECK_COMPLIANCE_H
#define KESTREL_TOOLS_CHECK_COMPLIANCE_H

// How a GPU of the listing stands against a policy.

#include <optional>
#include <string>
#include <vector>

#include "check/policy.h"
#include "listing/gpu_listing.h"

namespace kestrel::cli::check {

enum class Outcome {
  kCompliant,
  kDiffers,
  kUnknown,  // the fact cannot be read now
};

struct FieldVerdict {
  const FieldExpectation* field;
  Outcome outcome;
  std::optional<std::string> found;  // the fact's text, when read
  // Why an unknown fact is not known: "unavailable: EBUSY" (a read was
  // refused), "asleep" (absent from a sleeping GPU), "absent".
  std::string reason;
};

struct GpuVerdict {
  const GpuKind* kind = nullptr;     // null: no kind of the policy matches the GPU
  std::vector<FieldVerdict> fields;  // one per expectation of the kind, in its order
  // Differs when any field differs, else unknown when any is unknown.
  Outcome outcome = Outcome::kCompliant;
};

// Whether `found` meets `expected`: is the value, one of the values, or a
// version at least the one given (CompareVersions).
bool Meets(const Expectation& expected, const std::string& found);

// The first kind of `policy` whose ids (and driver and model, where it
// names them) are the GPU's; null when none is.
const GpuKind* KindOf(const Policy& policy, const listing::GpuListing& gpu);

// The GPU against its kind.
GpuVerdict Judge(const Policy& policy, const listing::GpuListing& gpu);

// Whether the verdict fails a check: it differs, or, when `strict`, a fact
// is unknown.
bool Fails(const GpuVerdict& verdict, bool strict);

}  // namespace kestrel::cli::check

#endif
