// SPDX-License-Identifier: MIT
// kestrel_machine_readable tells a machine whose empty answers stand from a
// root the library cannot read, as the program's exit status does.

#include <gtest/gtest.h>
#include <kestrel/c.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "scoped_root.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

// Builds a small file tree for each row of kRoots in a scratch folder, makes it the root and
// compares kestrel_machine_readable with the row's status. A device listing that exists but is
// empty expects KESTREL_OK, while a missing root or listing, or a file in its place, expects
// KESTREL_ERROR_UNREADABLE. The last step expects KESTREL_OK for a sample machine from the source
// tree.
struct Root {
  const char* name;
  void (*make)(const fs::path& root);
  kestrel_status expected;
};

const Root kRoots[] = {
    {"a machine without GPUs",
     [](const fs::path& root) { fs::create_directories(root / "sys/bus/pci/devices"); },
     KESTREL_OK},
    {"no root", [](const fs::path&) {}, KESTREL_ERROR_UNREADABLE},
    {"a file as root", [](const fs::path& root) { std::fclose(std::fopen(root.c_str(), "w")); },
     KESTREL_ERROR_UNREADABLE},
    {"no sys/bus/pci/devices",
     [](const fs::path& root) { fs::create_directories(root / "sys/bus/pci"); },
     KESTREL_ERROR_UNREADABLE},
    {"the devices listing is a file",
     [](const fs::path& root) {
       // fopen creates the file but not its parent folders.
       fs::create_directories(root / "sys/bus/pci");
       std::fclose(std::fopen((root / "sys/bus/pci/devices").c_str(), "w"));
     },
     KESTREL_ERROR_UNREADABLE},
};

TEST(MachineReadable, AnswersWhetherTheRootAndItsDeviceListingCanBeRead) {
  // The process id keeps test processes that run at once out of each other's folder.
  const fs::path scratch =
      fs::temp_directory_path() / ("kestrel-machine-readable-" + std::to_string(getpid()));
  for (const Root& root : kRoots) {
    SCOPED_TRACE(root.name);
    // Clears the previous row's tree, so the row that makes nothing really has no root.
    fs::remove_all(scratch);
    root.make(scratch);
    ScopedFsRoot fsroot(scratch.c_str());
    EXPECT_EQ(kestrel_machine_readable(), root.expected);
  }
  fs::remove_all(scratch);
  ScopedFsRoot sample(
      (std::string(KESTREL_SOURCE_DIR) + "/examples/machines/type1-two-gpus").c_str());
  EXPECT_EQ(kestrel_machine_readable(), KESTREL_OK);
}

}  // namespace
}  // namespace kestrel::testing
