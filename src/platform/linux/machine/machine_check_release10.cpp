// SPDX-License-Identifier: MIT
// GPURosterCheckMachine as releases 1.0 and 1.1 answer it, for programs built
// against their header: the same check in the layout those programs hold, a
// display controller without its reason. Their symbol is the function's under
// KESTREL_PLATFORM_1.0; a program built now links to the one of 1.2.

#include <kestrel/platform.h>

#include <string>
#include <utility>
#include <vector>

#include "common/no_throw.h"

// The types have linkage of their own, as the function that answers them.
namespace kestrel::platform::release10 {

struct MachineCheckController {
  std::string address;
  bool discrete = false;
};

struct MachineCheck {
  std::string root;
  bool rootOpened = false;
  int rootError = 0;
  bool pciDevicesListed = false;
  std::vector<MachineCheckController> displayControllers;
  BoardIdSource boardIdSource = BoardIdSource::kNone;
  std::string boardIdPath;
  bool boardIdFound = false;
  std::string boardId;
  std::string idDatabase;
};

namespace {

MachineCheck Converted(::MachineCheck check) {
  MachineCheck old;
  old.root = std::move(check.root);
  old.rootOpened = check.rootOpened;
  old.rootError = check.rootError;
  old.pciDevicesListed = check.pciDevicesListed;
  old.displayControllers.reserve(check.displayControllers.size());
  for (auto& controller : check.displayControllers) {
    old.displayControllers.push_back({std::move(controller.address), controller.discrete});
  }
  old.boardIdSource = check.boardIdSource;
  old.boardIdPath = std::move(check.boardIdPath);
  old.boardIdFound = check.boardIdFound;
  old.boardId = std::move(check.boardId);
  old.idDatabase = std::move(check.idDatabase);
  return old;
}

}  // namespace

// Exported only under the name the directive below gives it.
__attribute__((visibility("default"))) MachineCheck CheckMachine() {
  return NoThrow(MachineCheck{}, [] { return Converted(GPURosterCheckMachine()); });
}

}  // namespace kestrel::platform::release10

__asm__(
    ".symver _ZN7kestrel8platform9release1012CheckMachineEv,"
    "_Z21GPURosterCheckMachinev@KESTREL_PLATFORM_1.0");
