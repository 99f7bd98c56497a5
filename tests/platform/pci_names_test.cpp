// SPDX-License-Identifier: MIT
// The "model" property: names from the PCI ID database inside the root.

#include "platform/linux/pci_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <kestrel/platform.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixture_tree.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

constexpr const char* kWidgetIds =
    "# invented IDs\n"
    "7a11  Example Vendor\n"
    "\t3c4d  Widget 9000\n"
    "\t3c4e  Widget 9100\n";

class PciNames : public ::testing::Test {
 protected:
  // A GPU with these IDs in `tree`.
  static void AddGpu(FixtureTree& tree, std::uint16_t vendor, std::uint16_t device) {
    PciAttributes attributes;
    attributes.vendor = vendor;
    attributes.device = device;
    tree.AddPciDevice("0000:01:00.0", attributes);
  }

  static Observed Model() {
    const auto models = PropertyOfEachGpu("model");
    EXPECT_EQ(models.size(), 1u);
    return models.empty() ? Observed::Absent() : models[0];
  }

  FixtureTree tree_;
};

TEST_F(PciNames, NamesAKnownDevice) {
  tree_.WritePciIds(kWidgetIds);
  AddGpu(tree_, 0x7a11, 0x3c4e);
  EXPECT_EQ(Model(), Observed::Text("Widget 9100"));
}

TEST_F(PciNames, AnUnknownDeviceHasNoModel) {
  tree_.WritePciIds(kWidgetIds);
  AddGpu(tree_, 0x7a11, 0x0bad);
  EXPECT_EQ(Model(), Observed::Absent());
}

TEST_F(PciNames, TheSecondDatabaseServesWhereTheFirstIsMissing) {
  tree_.WriteFile("usr/share/hwdata/pci.ids", kWidgetIds);
  AddGpu(tree_, 0x7a11, 0x3c4d);
  EXPECT_EQ(Model(), Observed::Text("Widget 9000"));
}

TEST_F(PciNames, ADatabaseThatIsNoRegularFileIsPassedOver) {
  tree_.MakeFifo("usr/share/misc/pci.ids");
  tree_.WriteFile("usr/share/hwdata/pci.ids", kWidgetIds);
  AddGpu(tree_, 0x7a11, 0x3c4d);
  EXPECT_EQ(Model(), Observed::Text("Widget 9000"));
}

TEST_F(PciNames, AMalformedDatabaseEndsNothing) {
  tree_.WritePciIds("7a11  Example Vendor\n\t3c4d  Widget 9000\nthis is no ID line\n\t3c4e\n");
  AddGpu(tree_, 0x7a11, 0x3c4d);
  EXPECT_EQ(Model(), Observed::Text("Widget 9000"));
  FixtureTree next;
  next.WritePciIds(std::string("\0\xff\n\t\t\t\n", 7));
  AddGpu(next, 0x7a11, 0x3c4d);
  EXPECT_EQ(Model(), Observed::Absent());
  FixtureTree empty;
  empty.WritePciIds("");
  AddGpu(empty, 0x7a11, 0x3c4d);
  EXPECT_EQ(Model(), Observed::Absent());
}

TEST_F(PciNames, IsOpenedOncePerConnectionAndOnlyWhenAModelIsAskedFor) {
  tree_.WritePciIds(kWidgetIds);
  AddGpu(tree_, 0x7a11, 0x3c4d);
  tree_.AddPciDevice("0000:02:00.0");  // 7a11:3c4d as well
  OpenLog recorder;
  PropertyOfEachGpu("device-id");
  const auto opens = [&](const char* path) {
    return std::count(recorder.paths().begin(), recorder.paths().end(), path);
  };
  EXPECT_EQ(opens("usr/share/misc/pci.ids"), 0);
  EXPECT_EQ(PropertyOfEachGpu("model"), std::vector<Observed>(2, Observed::Text("Widget 9000")));
  EXPECT_EQ(opens("usr/share/misc/pci.ids"), 1);
  EXPECT_EQ(opens("usr/share/hwdata/pci.ids"), 0);
}

// A name already known is answered from its file's identity alone; a file
// changed since is opened and searched again.
TEST_F(PciNames, AnUnchangedDatabaseIsNotOpenedAgain) {
  tree_.WritePciIds(kWidgetIds);
  AddGpu(tree_, 0x7a11, 0x3c4d);
  EXPECT_EQ(PropertyOfEachGpu("model"), std::vector<Observed>{Observed::Text("Widget 9000")});
  OpenLog recorder;
  const auto opens = [&] {
    return std::count(recorder.paths().begin(), recorder.paths().end(), "usr/share/misc/pci.ids");
  };
  EXPECT_EQ(PropertyOfEachGpu("model"), std::vector<Observed>{Observed::Text("Widget 9000")});
  EXPECT_EQ(opens(), 0);
  tree_.WritePciIds("7a11  Example Vendor\n\t3c4d  Widget 9000 Rev B\n");
  EXPECT_EQ(PropertyOfEachGpu("model"), std::vector<Observed>{Observed::Text("Widget 9000 Rev B")});
  EXPECT_EQ(opens(), 1);
}

// The cache knows a database by the file's identity: a changed or replaced
// file, or another root's, is searched anew; coming back finds the name kept.
TEST_F(PciNames, AChangedDatabaseIsSearchedAnew) {
  tree_.WritePciIds(kWidgetIds);
  AddGpu(tree_, 0x7a11, 0x3c4d);
  EXPECT_EQ(Model(), Observed::Text("Widget 9000"));
  tree_.WritePciIds("7a11  Example Vendor\n\t3c4d  Renamed Widget\n");
  EXPECT_EQ(Model(), Observed::Text("Renamed Widget"));
  {
    FixtureTree other;
    other.WritePciIds("7a11  Example Vendor\n\t3c4d  Other Widget\n");
    AddGpu(other, 0x7a11, 0x3c4d);
    EXPECT_EQ(Model(), Observed::Text("Other Widget"));
  }
  EXPECT_EQ(Model(), Observed::Text("Renamed Widget"));
}

std::string WidgetName(unsigned device) {
  char name[32];
  std::snprintf(name, sizeof name, "Widget %04x", device);
  return name;
}

// Some megabytes of other vendors, then vendor 7a11 naming devices 0000-00ff:
// a search reads far into the file before it finds a name.
std::string LargeDatabase() {
  std::string ids;
  char line[64];
  for (unsigned vendor = 0x0100; ids.size() < 4 * 1024 * 1024; ++vendor) {
    std::snprintf(line, sizeof line, "%04x  Filler Vendor\n", vendor);
    ids += line;
    for (unsigned device = 0; device < 16; ++device) {
      std::snprintf(line, sizeof line, "\t%04x  Filler Device\n", device);
      ids += line;
    }
  }
  ids += "7a11  Example Vendor\n";
  for (unsigned device = 0; device < 256; ++device) {
    std::snprintf(line, sizeof line, "\t%04x  %s\n", device, WidgetName(device).c_str());
    ids += line;
  }
  return ids;
}

// Rewrites the file in place, as `cp` over it does: cut to nothing, then
// written again piece by piece.
void RewriteInPlace(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  constexpr std::size_t kChunk = 128 * 1024;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t length = std::min(kChunk, bytes.size() - at);
    ASSERT_EQ(write(fd, bytes.data() + at, length), static_cast<ssize_t>(length));
  }
  close(fd);
}

// The database rewritten in place again and again while another thread
// looks names up: the process lives on (a mapped file would fault past its
// new end), each answer is the right name or none, and none of those said
// while the file changed is kept: once it stands still, every name is found.
TEST_F(PciNames, ADatabaseRewrittenWhileItIsSearchedAnswersTheRightNameOrNone) {
  const std::string ids = LargeDatabase();
  tree_.WritePciIds(ids);
  const auto root = platform::FsRoot::Open();
  ASSERT_TRUE(root.has_value());
  std::atomic<bool> searching = true;
  std::thread writer([&] {
    while (searching) RewriteInPlace(tree_.Path("usr/share/misc/pci.ids"), ids);
  });
  std::size_t wrong = 0;
  for (unsigned lookup = 0; lookup < 600; ++lookup) {
    // A new connection reopens the file; the device changes so that the
    // cache rarely answers in place of a search.
    platform::DeviceNames names(*root);
    const unsigned device = lookup % 256;
    const auto name = names.Lookup(0x7a11, static_cast<std::uint16_t>(device));
    if (name && *name != WidgetName(device)) ++wrong;
  }
  searching = false;
  writer.join();
  EXPECT_EQ(wrong, 0u);
  platform::DeviceNames names(*root);
  for (unsigned device = 0; device < 256; ++device) {
    EXPECT_EQ(names.Lookup(0x7a11, static_cast<std::uint16_t>(device)), WidgetName(device));
  }
}

// The first vendor and device that the machine's own database names.
std::optional<std::pair<std::uint16_t, std::uint16_t>> SomeDeviceOfTheMachine() {
  std::ifstream ids("/usr/share/misc/pci.ids");
  std::string line;
  std::optional<unsigned> vendor;
  while (std::getline(ids, line)) {
    unsigned id = 0;
    char tail = 0;
    if (line.size() > 6 && line[0] != '\t' && line[0] != '#' &&
        std::sscanf(line.c_str(), "%4x %c", &id, &tail) == 2) {
      vendor = id;
    } else if (vendor && line.size() > 7 && line[0] == '\t' && line[1] != '\t' &&
               std::sscanf(line.c_str() + 1, "%4x %c", &id, &tail) == 2) {
      return std::make_pair(static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(id));
    }
  }
  return std::nullopt;
}

TEST_F(PciNames, TheMachinesDatabaseIsNeverUsedUnderAnotherRoot) {
  const auto known = SomeDeviceOfTheMachine();
  if (!known) GTEST_SKIP() << "this machine has no /usr/share/misc/pci.ids";
  {
    // The lookup itself knows the device when the root is the machine's.
    setenv("KESTREL_FSROOT", "/", 1);
    const auto slash = platform::FsRoot::Open();
    setenv("KESTREL_FSROOT", tree_.root().c_str(), 1);
    ASSERT_TRUE(slash.has_value());
    platform::DeviceNames names(*slash);
    EXPECT_TRUE(names.Lookup(known->first, known->second).has_value());
  }
  AddGpu(tree_, known->first, known->second);
  EXPECT_EQ(Model(), Observed::Absent());
  // Neither through a link out of the root, absolute or relative.
  FixtureTree absolute;
  AddGpu(absolute, known->first, known->second);
  absolute.Symlink("usr/share/misc/pci.ids", "/usr/share/misc/pci.ids");
  EXPECT_EQ(Model(), Observed::Absent());
  FixtureTree relative;
  AddGpu(relative, known->first, known->second);
  relative.Symlink("usr/share/hwdata/pci.ids", "../../../../../../../../usr/share/misc/pci.ids");
  EXPECT_EQ(Model(), Observed::Absent());
}

}  // namespace
}  // namespace kestrel::testing
