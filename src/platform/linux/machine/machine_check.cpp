// SPDX-License-Identifier: MIT
// GPURosterCheckMachine: the steps a report takes, each with what it found.

#include <kestrel/platform.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/no_throw.h"
#include "common/owners.h"
#include "common/value_text.h"
#include "platform/linux/fs/fsroot.h"
#include "platform/linux/pci/pci_names.h"
#include "platform/linux/registry/registry_tree.h"

namespace kestrel::platform {
namespace {

// Where each source keeps the identifier, as the registry reads it.
const char* SourcePath(RegistryRoot source) {
  return source == RegistryRoot::kDeviceTree ? "sys/firmware/devicetree/base"
                                             : "sys/class/dmi/id/board_name";
}

// Fills the result in stages, so a caller can tell how far the search got: no registry root leaves
// all four fields at their defaults, while a root without a usable board-id still reports its
// source and path.
void CheckBoardId(const FsRoot& root, MachineCheck& check) {
  const auto source = FindRegistryRoot(root);
  if (!source) return;
  check.boardIdSource =
      source->kind == RegistryRoot::kDeviceTree ? BoardIdSource::kDeviceTree : BoardIdSource::kDmi;
  check.boardIdPath = SourcePath(source->kind);
  const HeldValue value(SearchRegistry(root, *source, "board-id", true).value().value_or(nullptr));
  if (value == nullptr || !PropertyValueIsData(value.get())) return;
  check.boardIdFound = true;
  check.boardId = TextUpToZero(value.get());
}

// Each display controller of the connection, judged as it judges it. A
// connection that failed without a GPU could not list the devices.
void CheckDevices(GPURosterRef roster, MachineCheck& check) {
  if (roster == nullptr) return;
  GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
    MachineCheckController controller;
    controller.address = GPURosterGPUGetAddress(gpu);
    controller.reason = GPURosterGPUDiscreteReason(gpu, &controller.physicalFunction);
    controller.discrete = controller.reason == DiscreteReason::kDiscrete;
    check.displayControllers.push_back(std::move(controller));
  });
  // One listed controller is enough, even if the inventory failed; with an empty list, only an
  // inventory that did not fail counts as listed, meaning a machine with no display controller.
  check.pciDevicesListed = !check.displayControllers.empty() || !GPURosterInventoryFailed(roster);
}

MachineCheck Check(GPURosterRef roster) {
  MachineCheck check;
  // Cleared first so that a failed open that sets no errno is reported as 0, not as a leftover
  // from an earlier call.
  errno = 0;
  const std::optional<FsRoot> root = FsRoot::Open();
  // Copied at once, because RootName and the string assignment below may change errno.
  const int error = errno;
  if (!root) {
    check.root = RootName();
    check.rootError = error;
    return check;
  }
  check.root = root->path();
  check.rootOpened = true;
  CheckDevices(roster, check);
  CheckBoardId(*root, check);
  if (const auto database = OpenIdDatabase(*root)) check.idDatabase = database->path;
  return check;
}

}  // namespace
}  // namespace kestrel::platform

// An exception thrown during the check yields a default MachineCheck, dropping whatever was
// already filled in.
MachineCheck GPURosterCheckMachine(GPURosterRef roster) {
  return kestrel::NoThrow(MachineCheck{}, [&] { return kestrel::platform::Check(roster); });
}

// The roster is held until the check returns. If opening gives null, CheckDevices skips the
// controllers, and the root, board id and id database are still checked.
MachineCheck GPURosterCheckMachine() {
  const kestrel::HeldRoster roster(GPURosterOpen());
  return GPURosterCheckMachine(roster.get());
}
