// SPDX-License-Identifier: MIT
#include "check_command.h"

#include <cstdio>
#include <variant>
#include <vector>

#include "check/compliance.h"
#include "gpu_selection.h"
#include "json.h"
#include "listing/gpu_listing.h"
#include "machine_gate.h"
#include "output.h"

namespace kestrel::cli {
namespace {

using check::Expectation;
using check::FieldVerdict;
using check::GpuVerdict;
using check::Outcome;
using listing::GpuListing;

// Judges each selected discrete GPU against a policy file and prints the result as text lines or
// as one JSON array. RunCheck drives it: it loads the policy, reads the listing, then hands each
// verdict to Line for text or to GpuRecord for JSON. Both forms take their status words from this
// function and their value lists from Listed, so a change there shows in both. A verdict refers to
// its kind and expectations by pointer, and RunCheck keeps the policy alive until the last GPU is
// written.
const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDiffers:
      return "differs";
    case Outcome::kUnknown:
      return "unknown";
    case Outcome::kCompliant:
      break;
  }
  return "compliant";
}

// Each value is quoted by JsonString and joined with a comma, so the result serves both as
// readable text and as the inside of a JSON array: the values a and b give "a", "b" with the
// quotes kept. No values give an empty string.
std::string Listed(const std::vector<std::string>& values) {
  std::string text;
  for (const auto& value : values) text += (text.empty() ? "" : ", ") + JsonString(value);
  return text;
}

// "at least \"1.2\"", "one of \"a\", \"b\"", "\"a\"".
std::string ExpectedText(const Expectation& expected) {
  switch (expected.kind) {
    case Expectation::Kind::kAtLeast:
      return "at least " + Listed(expected.values);
    case Expectation::Kind::kOneOf:
      return "one of " + Listed(expected.values);
    case Expectation::Kind::kEquals:
      break;
  }
  return Listed(expected.values);
}

// The policy's own shape: {"equals": ...}, {"one_of": [...]}, {"at_least": ...}.
std::string ExpectedJson(const Expectation& expected) {
  switch (expected.kind) {
    case Expectation::Kind::kAtLeast:
      // front() needs at least one value, which holds because ParsePolicy refuses an empty value
      // or set.
      return "{\"at_least\": " + JsonString(expected.values.front()) + "}";
    case Expectation::Kind::kOneOf:
      return "{\"one_of\": [" + Listed(expected.values) + "]}";
    case Expectation::Kind::kEquals:
      break;
  }
  return "{\"equals\": " + JsonString(expected.values.front()) + "}";
}

std::string Place(const GpuListing& gpu) {
  return (gpu.index ? IndexName(*gpu.index) : kAbsent) + std::string(" ") +
         (gpu.address.empty() ? kAbsent : EscapeText(gpu.address));
}

std::string Hex(const std::optional<std::uint32_t>& id) { return id ? HexDigits(*id, 4) : kAbsent; }

// What follows "differs: " or "unknown: ": the fields of that outcome.
std::string FieldsText(const GpuVerdict& verdict, Outcome outcome) {
  std::string text;
  for (const FieldVerdict& field : verdict.fields) {
    // Keeps only the fields of the outcome asked for, which lets Line call this twice for one
    // verdict, once for what differs and once for what is unknown.
    if (field.outcome != outcome) continue;
    text += text.empty() ? "" : "; ";
    text += EscapeText(check::FieldName(*field.field));
    // A differing field must carry a found value, since it is dereferenced here; an unknown one
    // gives its reason instead. A rom_version of 1.1 against at_least 1.2 reads: rom_version
    // expected at least "1.2", found "1.1".
    text += outcome == Outcome::kDiffers ? " expected " + ExpectedText(field.field->expected) +
                                               ", found " + JsonString(*field.found)
                                         : " (" + field.reason + ")";
  }
  return text;
}

std::string Line(const GpuListing& gpu, const GpuVerdict& verdict) {
  // This test comes first because the lines below read the kind's name through the pointer.
  if (verdict.kind == nullptr)
    return Place(gpu) + ": no policy (vendor " + Hex(gpu.vendor) + ", device " + Hex(gpu.device) +
           ")";
  std::string line = Place(gpu) + " " + JsonString(verdict.kind->name) + ": ";
  if (verdict.outcome == Outcome::kCompliant) return line + "compliant";
  line += OutcomeName(verdict.outcome) + std::string(": ") + FieldsText(verdict, verdict.outcome);
  const std::string unknown = FieldsText(verdict, Outcome::kUnknown);
  // A GPU that differs may also have facts that could not be read, and these are added here. When
  // the verdict itself is unknown, the line above has already listed them, so the outcome is
  // tested to keep them from appearing twice.
  if (verdict.outcome == Outcome::kDiffers && !unknown.empty()) line += "; unknown: " + unknown;
  return line;
}

Record FieldRecord(const FieldVerdict& field) {
  return {
      StringField("field", check::FieldName(*field.field)),
      StringField("status", OutcomeName(field.outcome)),
      {"expected", "", ExpectedJson(field.field->expected)},
      field.found ? StringField("found", *field.found) : NullField("found"),
      field.reason.empty() ? NullField("reason") : StringField("reason", field.reason),
  };
}

Record GpuRecord(const GpuListing& gpu, const GpuVerdict& verdict) {
  std::vector<Record> fields;
  for (const FieldVerdict& field : verdict.fields) fields.push_back(FieldRecord(field));
  // The keys stay the same for each GPU, with null for what is absent, so a reader need not test
  // for missing keys. Without a kind the status is "no_policy" and the verdict's outcome is not
  // consulted.
  return {
      gpu.index ? StringField("index", IndexName(*gpu.index)) : NullField("index"),
      gpu.address.empty() ? NullField("address") : StringField("address", gpu.address),
      gpu.vendor ? StringField("vendor", Hex(gpu.vendor)) : NullField("vendor"),
      gpu.device ? StringField("device", Hex(gpu.device)) : NullField("device"),
      verdict.kind ? StringField("kind", verdict.kind->name) : NullField("kind"),
      StringField("status", verdict.kind ? OutcomeName(verdict.outcome) : "no_policy"),
      {"fields", "", JsonArray(fields)},
  };
}

}  // namespace

std::optional<check::Policy> ReadPolicy(const std::string& path) {
  auto load = check::LoadPolicy(path);
  if (auto* policy = std::get_if<check::Policy>(&load)) return std::move(*policy);
  const auto& fault = std::get<check::PolicyFault>(load);
  const std::string line = fault.line > 0 ? ":" + std::to_string(fault.line) : "";
  std::fprintf(stderr, "%s%s: %s\n", EscapeText(path).c_str(), line.c_str(),
               EscapeText(fault.message).c_str());
  return std::nullopt;
}

int RunCheck(const Options& options) {
  // The file first: a wrong one says so whatever the machine.
  const auto policy = ReadPolicy(options.expect.value_or(""));
  if (!policy) return kPolicyWrong;
  const auto gpus = ReadListing();
  if (!gpus || !AnswerStands(gpus->empty())) return kMachineUnreadable;
  std::vector<Record> records;
  bool fails = false;
  for (const auto& gpu : *gpus) {
    if (!gpu.discrete || !Selected(gpu, options)) continue;
    const GpuVerdict verdict = check::Judge(*policy, gpu);
    // One failing GPU settles the exit status, but the loop goes on so that the remaining GPUs are
    // still reported.
    fails = fails || check::Fails(verdict, options.strict);
    if (options.json) {
      records.push_back(GpuRecord(gpu, verdict));
    } else {
      std::printf("%s\n", Line(gpu, verdict).c_str());
    }
  }
  // The array is printed once, after the loop, even when no GPU was selected; in text form such a
  // run prints nothing.
  if (options.json) std::printf("%s\n", JsonArray(records).c_str());
  return fails ? kSomeGpuFails : 0;
}

}  // namespace kestrel::cli
