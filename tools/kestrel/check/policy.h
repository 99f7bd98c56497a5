// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_CHECK_POLICY_H
#define KESTREL_TOOLS_CHECK_POLICY_H

// A policy of expected firmware: GPU kinds, each matched by its ids and
// listing the firmware facts it should carry. Read from YAML, what people
// write by hand and what Ansible writes from its variables.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrel::cli::check {

struct Expectation {
  enum class Kind { kEquals, kOneOf, kAtLeast };
  Kind kind = Kind::kEquals;
  std::vector<std::string> values;  // one for kEquals and kAtLeast
};

// One expected fact: `fact` is its key in the GPU listing ("rom_version");
// a firmware component of a map fact also has its `component` ("smc").
struct FieldExpectation {
  std::string fact;
  std::optional<std::string> component;
  Expectation expected;
};

// The field's name in the output: "rom_build", "firmware_versions.smc".
std::string FieldName(const FieldExpectation& field);

struct GpuKind {
  std::string name;
  // Ids as the listing writes them: four lower-case hex digits.
  std::string vendor, device;
  std::optional<std::string> subsystemVendor, subsystemDevice;
  std::optional<std::string> driver, model;
  std::vector<FieldExpectation> expect;  // in the file's order
};

struct Policy {
  std::vector<GpuKind> kinds;  // in the file's order: the first that matches a GPU is its kind
};

// What is wrong with a policy file: `line` from 1, 0 when the fault has no
// line (the file cannot be read).
struct PolicyFault {
  int line = 0;
  std::string message;
};

using PolicyLoad = std::variant<Policy, PolicyFault>;

// The facts of the listing an expectation may name.
inline constexpr std::string_view kExpectableFacts[] = {
    "rom_version", "rom_part_number", "rom_build", "firmware_versions", "driver_version",
};
// The one of them whose value is a map of firmware components.
inline constexpr std::string_view kComponentFact = "firmware_versions";

// The policy in `text`; a fault for YAML that does not parse and for
// anything the policy does not allow: an unknown key, a value of the wrong
// type, a bad id, an empty value, set or mapping, a kind without its ids.
PolicyLoad ParsePolicy(const std::string& text);
// ParsePolicy of the file at `path`; a fault without a line when it cannot
// be read.
PolicyLoad LoadPolicy(const std::string& path);

}  // namespace kestrel::cli::check

#endif
