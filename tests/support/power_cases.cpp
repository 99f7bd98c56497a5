// SPDX-License-Identifier: MIT
#include "power_cases.h"

namespace kestrel::testing {
namespace {

using K = PowerFileCase::Kind;

// Pairs the states a device's two power files can be in with the answer expected for them. The two
// tables give the cases, LayPowerFiles writes a chosen pair into a fixture tree, and ExpectedAwake
// works out the verdict from the same pair without touching the tree. A test can therefore lay a
// pair out and compare what it reads there with the verdict.
constexpr PowerFileCase kRuntimeStatuses[] = {
    {"absent", K::kAbsent},
    {"active", K::kText, "active"},
    {"unsupported", K::kText, "unsupported"},
    {"suspended", K::kText, "suspended"},
    {"suspending", K::kText, "suspending"},
    {"resuming", K::kText, "resuming"},
    {"error", K::kText, "error"},
    {"blank", K::kText, ""},
    {"fifo", K::kFifo},
    {"folder", K::kFolder},
    {"link_out", K::kLinkOut},
};

constexpr PowerFileCase kPowerStates[] = {
    {"absent", K::kAbsent},           {"D0", K::kText, "D0"},       {"D1", K::kText, "D1"},
    {"D2", K::kText, "D2"},           {"D3hot", K::kText, "D3hot"}, {"D3cold", K::kText, "D3cold"},
    {"unknown", K::kText, "unknown"}, {"fifo", K::kFifo},           {"folder", K::kFolder},
    {"link_out", K::kLinkOut},
};

bool Irregular(const PowerFileCase& c) { return c.kind != K::kAbsent && c.kind != K::kText; }

void Lay(FixtureTree& tree, const std::string& dir, const std::string& rel,
         const PowerFileCase& c) {
  const std::string path = dir + "/" + rel;
  switch (c.kind) {
    case K::kAbsent:
      return;
    case K::kText:
      // Adds the line feed that sysfs attributes end with: "D0" is stored as three bytes.
      return tree.WriteFile(path, std::string(c.text) + "\n");
    case K::kFifo:
      return tree.MakeFifo(path);
    case K::kFolder:
      return tree.MakeDir(path);
    case K::kLinkOut:
      tree.MakeDir(dir + "/power");  // the link itself stands in the folder
      // A ".." at the filesystem root stays there, so the kernel resolves this to /etc/hostname,
      // outside the fixture.
      return tree.Symlink(path, "/../../../../../../../../../etc/hostname");
  }
}

}  // namespace

std::span<const PowerFileCase> RuntimeStatusCases() { return kRuntimeStatuses; }
std::span<const PowerFileCase> PowerStateCases() { return kPowerStates; }

GPUAwake ExpectedAwake(const PowerFileCase& runtimeStatus, const PowerFileCase& powerState) {
  // Comes before the words are compared: "suspended" beside a fifo is unknown, not asleep.
  if (Irregular(runtimeStatus) || Irregular(powerState)) return GPUAwake::kUnknown;
  if (runtimeStatus.kind == K::kAbsent && powerState.kind == K::kAbsent) return GPUAwake::kUnknown;
  const std::string s = runtimeStatus.text;
  const std::string d = powerState.text;
  if (s == "suspended" || s == "suspending" || s == "resuming" || s == "error") {
    return GPUAwake::kAsleep;
  }
  // A sleeping D state outweighs the other file: "active" with "D3hot" is asleep.
  if (d == "D1" || d == "D2" || d == "D3hot" || d == "D3cold") return GPUAwake::kAsleep;
  // Absence is no objection, but an unlisted word is: absent with "D0" gives awake, "active" with
  // "unknown" gives unknown.
  const bool statusAwake = runtimeStatus.kind == K::kAbsent || s == "active" || s == "unsupported";
  const bool stateAwake = powerState.kind == K::kAbsent || d == "D0";
  return statusAwake && stateAwake ? GPUAwake::kAwake : GPUAwake::kUnknown;
}

void LayPowerFiles(FixtureTree& tree, const std::string& dir, const PowerFileCase& runtimeStatus,
                   const PowerFileCase& powerState) {
  Lay(tree, dir, "power/runtime_status", runtimeStatus);
  Lay(tree, dir, "power_state", powerState);
}

}  // namespace kestrel::testing
