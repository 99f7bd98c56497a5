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
#include "platform/linux/pci/gpu_properties.h"
#include "platform/linux/pci/pci_devices.h"
#include "platform/linux/pci/pci_names.h"
#include "platform/linux/registry/registry_tree.h"

namespace kestrel::platform {
namespace {

// Where each source keeps the identifier, as the registry reads it.
const char* SourcePath(RegistryRoot source) {
  return source == RegistryRoot::kDeviceTree ? "sys/firmware/devicetree/base"
                                             : "sys/class/dmi/id/board_name";
}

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

// Each display controller judged as a connection judges it.
void CheckDevices(const FsRoot& root, MachineCheck& check) {
  auto controllers = ListDisplayControllers(root);
  if (!controllers) return;
  check.pciDevicesListed = true;
  DeviceNames names(root);
  ReadFailures failures;
  for (DisplayController& controller : *controllers) {
    std::string address = controller.device.name;
    GpuProperties gpu(std::move(controller), root, names, failures);
    const DiscreteVerdict& verdict = gpu.Discrete();
    check.displayControllers.push_back(
        {std::move(address), verdict.discrete(), verdict.reason, verdict.physicalFunction});
  }
}

MachineCheck Check() {
  MachineCheck check;
  errno = 0;
  const std::optional<FsRoot> root = FsRoot::Open();
  const int error = errno;
  if (!root) {
    check.root = RootName();
    check.rootError = error;
    return check;
  }
  check.root = root->path();
  check.rootOpened = true;
  CheckDevices(*root, check);
  CheckBoardId(*root, check);
  if (const auto database = OpenIdDatabase(*root)) check.idDatabase = database->path;
  return check;
}

}  // namespace
}  // namespace kestrel::platform

MachineCheck GPURosterCheckMachine() {
  return kestrel::NoThrow(MachineCheck{}, [] { return kestrel::platform::Check(); });
}
