// SPDX-License-Identifier: MIT
// A policy file holds whatever its author wrote: reading it never crashes or
// throws, and a policy it accepts is whole; versions order consistently.

#include <cstdlib>
#include <string>
#include <variant>

#include "check/policy.h"
#include "check/version_order.h"

namespace {

using kestrel::cli::check::Expectation;

// Parses the input as a policy and aborts, which the fuzzer reports as a crash, when the result
// breaks a rule. A fault needs a message and a line that isn't negative, and ends the run there;
// an accepted policy has its kinds, ids and expected values checked, then its values compared as
// versions.
void Require(bool holds) {
  if (!holds) std::abort();
}

bool IsId(const std::string& id) {
  // Upper case fails: "1a2b" passes, "1A2B" does not.
  return id.size() == 4 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Reduces a comparison to -1, 0 or 1, so that results of 7 and -2 still count as opposite.
int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto load = kestrel::cli::check::ParsePolicy(text);
  if (const auto* fault = std::get_if<kestrel::cli::check::PolicyFault>(&load)) {
    Require(!fault->message.empty() && fault->line >= 0);
    return 0;
  }
  const auto& policy = std::get<kestrel::cli::check::Policy>(load);
  Require(!policy.kinds.empty());
  for (const auto& kind : policy.kinds) {
    Require(!kind.name.empty() && IsId(kind.vendor) && IsId(kind.device) && !kind.expect.empty());
    // The subsystem ids are optional, and their form is checked when present.
    Require(!kind.subsystemVendor || IsId(*kind.subsystemVendor));
    Require(!kind.subsystemDevice || IsId(*kind.subsystemDevice));
    for (const auto& field : kind.expect) {
      const auto& values = field.expected.values;
      Require(!values.empty());
      // Several values are allowed for kOneOf alone.
      Require(field.expected.kind == Expectation::Kind::kOneOf || values.size() == 1);
      for (const auto& value : values) {
        Require(!value.empty());
        // Antisymmetric, and every version equals itself.
        Require(kestrel::cli::check::CompareVersions(value, value) == 0);
        // Swapping the operands must flip the sign.
        Require(Sign(kestrel::cli::check::CompareVersions(value, values.front())) ==
                -Sign(kestrel::cli::check::CompareVersions(values.front(), value)));
      }
    }
  }
  return 0;
}
