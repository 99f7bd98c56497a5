// SPDX-License-Identifier: MIT
// A program built against the header of release 1.0 or 1.1 holds
// GPURosterCheckMachine's answer in the layout of then: the library still
// answers that layout under the function's 1.0 version, and the new one under
// 1.2, both from the same check.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <kestrel/platform.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// The declarations of release 1.1's header.
namespace release11 {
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
}  // namespace release11

constexpr const char* kCheckMachine = "_Z21GPURosterCheckMachinev";

TEST(MachineCheckRelease, EachVersionAnswersItsOwnLayout) {
  const std::string root = std::string(KESTREL_SOURCE_DIR) + "/examples/machines/sriov-host";
  ASSERT_EQ(setenv("KESTREL_FSROOT", root.c_str(), 1), 0);
  // Kept loaded: its process-wide caches stay reachable for the leak check.
  void* library = dlopen(KESTREL_PLATFORM_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(library, nullptr) << dlerror();
  using Old = release11::MachineCheck (*)();
  using New = MachineCheck (*)();
  const auto old = reinterpret_cast<Old>(dlvsym(library, kCheckMachine, "KESTREL_PLATFORM_1.0"));
  const auto now = reinterpret_cast<New>(dlvsym(library, kCheckMachine, "KESTREL_PLATFORM_1.2"));
  ASSERT_NE(old, nullptr);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(reinterpret_cast<New>(dlsym(library, kCheckMachine)), now);  // the default

  const release11::MachineCheck then = old();
  const MachineCheck check = now();
  EXPECT_EQ(then.root, root);
  EXPECT_TRUE(then.rootOpened);
  EXPECT_TRUE(then.pciDevicesListed);
  EXPECT_EQ(then.boardIdSource, BoardIdSource::kDmi);
  EXPECT_EQ(then.boardId, "Kor-6D30B8F2E5A19C47");
  EXPECT_EQ(then.idDatabase, "usr/share/misc/pci.ids");
  ASSERT_EQ(then.displayControllers.size(), 8u);
  ASSERT_EQ(check.displayControllers.size(), 8u);
  for (std::size_t i = 0; i < check.displayControllers.size(); ++i) {
    EXPECT_EQ(then.displayControllers[i].address, check.displayControllers[i].address);
    EXPECT_EQ(then.displayControllers[i].discrete, check.displayControllers[i].discrete);
  }
  EXPECT_EQ(check.displayControllers[1].reason, DiscreteReason::kVirtualFunction);
  EXPECT_EQ(check.displayControllers[1].physicalFunction, "0000:03:00.0");
  dlclose(library);
}

}  // namespace
