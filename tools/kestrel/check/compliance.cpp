// SPDX-License-Identifier: MIT
#include "check/compliance.h"

#include <algorithm>

#include "check/version_order.h"

namespace kestrel::cli::check {
namespace {

using listing::GpuListing;

// The text of the listing's fact `key`; none when absent or unread.
std::optional<std::string> FactText(const GpuListing& gpu, std::string_view key) {
  for (const auto& named : gpu.named) {
    if (named.fact->key == key) return named.text;
  }
  return std::nullopt;
}

// The value the expectation looks at: the fact, or its component's version.
std::optional<std::string> Found(const GpuListing& gpu, const FieldExpectation& field) {
  // A missing fact and an expectation without a component both end at the next line: the first
  // returns none, the second the whole text.
  auto text = FactText(gpu, field.fact);
  if (!text || !field.component) return text;
  for (auto& [component, version] : listing::MapEntries(*text)) {
    if (component == *field.component) return std::move(version);
  }
  // The fact was read but does not list the component, which the caller treats like a fact that is
  // missing.
  return std::nullopt;
}

// A refused read is the most precise reason and is looked for first; sleep explains a gap only
// when no error was recorded for the fact.
std::string UnknownReason(const GpuListing& gpu, const FieldExpectation& field) {
  for (const auto& fact : gpu.unavailable) {
    if (fact.fact == field.fact) return "unavailable: " + listing::ErrorName(fact.error);
  }
  return gpu.awake == false ? "asleep" : "absent";
}

FieldVerdict JudgeField(const GpuListing& gpu, const FieldExpectation& field) {
  auto found = Found(gpu, field);
  // A value that was not found is unknown, never a difference. The verdict keeps a pointer to the
  // expectation, so the policy must outlive it.
  if (!found) return {&field, Outcome::kUnknown, std::nullopt, UnknownReason(gpu, field)};
  const Outcome outcome = Meets(field.expected, *found) ? Outcome::kCompliant : Outcome::kDiffers;
  return {&field, outcome, std::move(found), ""};
}

bool Matches(const std::optional<std::string>& wanted, const std::optional<std::string>& found) {
  // An id the policy leaves out matches any GPU, while one it names does not match a GPU whose
  // fact is missing.
  return !wanted || wanted == found;
}

}  // namespace

bool Meets(const Expectation& expected, const std::string& found) {
  switch (expected.kind) {
    case Expectation::Kind::kAtLeast:
      // Relies on the list holding a value, as front() on an empty one is undefined;
      // ParseExpectation ensures it.
      return CompareVersions(found, expected.values.front()) >= 0;
    case Expectation::Kind::kEquals:
    case Expectation::Kind::kOneOf:
      break;
  }
  // A single expected value is a list of one, so both kinds share this exact text comparison.
  return std::find(expected.values.begin(), expected.values.end(), found) != expected.values.end();
}

const GpuKind* KindOf(const Policy& policy, const GpuListing& gpu) {
  for (const auto& kind : policy.kinds) {
    if (Matches(kind.vendor, FactText(gpu, "vendor")) &&
        Matches(kind.device, FactText(gpu, "device")) &&
        Matches(kind.subsystemVendor, FactText(gpu, "subsystem_vendor")) &&
        Matches(kind.subsystemDevice, FactText(gpu, "subsystem_device")) &&
        Matches(kind.driver, gpu.driver) && Matches(kind.model, gpu.model))
      return &kind;
  }
  return nullptr;
}

GpuVerdict Judge(const Policy& policy, const GpuListing& gpu) {
  GpuVerdict verdict;
  verdict.kind = KindOf(policy, gpu);
  // Without a kind the outcome stays at its default, kCompliant, so a caller has to recognise this
  // GPU by the null kind.
  if (verdict.kind == nullptr) return verdict;
  for (const auto& field : verdict.kind->expect) verdict.fields.push_back(JudgeField(gpu, field));
  const auto any = [&](Outcome outcome) {
    return std::any_of(verdict.fields.begin(), verdict.fields.end(),
                       [outcome](const FieldVerdict& field) { return field.outcome == outcome; });
  };
  // The worst field decides: compliant, unknown and differing fields together give kDiffers.
  verdict.outcome = any(Outcome::kDiffers)   ? Outcome::kDiffers
                    : any(Outcome::kUnknown) ? Outcome::kUnknown
                                             : Outcome::kCompliant;
  return verdict;
}

bool Fails(const GpuVerdict& verdict, bool strict) {
  return verdict.outcome == Outcome::kDiffers || (strict && verdict.outcome == Outcome::kUnknown);
}

}  // namespace kestrel::cli::check
