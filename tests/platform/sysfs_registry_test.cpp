// SPDX-License-Identifier: MIT
// The registry root entry and the board identifier search of the sysfs
// backend, on fixture trees; each case runs with both path resolutions.

#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <string>

#include "fixture_tree.h"
#include "platform/board_id_bound.h"
#include "platform/linux/registry/registry_tree.h"
#include "platform/linux/sysfs_backend.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

// Relative to the fixture root, with no leading slash, because the tree's methods take paths that
// way. Tests append "/name" to it.
const std::string kBase = "sys/firmware/devicetree/base";

class SysfsRegistry : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  // Returns a reference that the caller has to give back with RegistryObjectRelease, or 0 when the
  // current root offers no entry. It looks the path up anew on each call, so a test can change the
  // tree and ask again.
  static RegistryObjectRef Root() {
    return RegistryEntryFromPath(kRegistryDefaultConnection, kDeviceTreeRootPath);
  }

  // Declared before the tree, so the path resolution is set before the tree is built and is undone
  // only after the tree is gone.
  ScopedResolution resolution_{GetParam()};
  FixtureTree tree_;
};

TEST_P(SysfsRegistry, FindsANestedBoardIdInTheDeviceTree) {
  // The explicit lengths keep the closing zero byte that device tree strings carry: "vendor,board"
  // is 12 characters plus 1. The search hands the bytes back unchanged, so the zero is part of the
  // expected data too.
  tree_.WriteFile(kBase + "/compatible", std::string("vendor,board\0", 13));
  tree_.SetDeviceTreeBoardId("board", std::string("KBD-0042\0", 9));
  EXPECT_EQ(SearchBoardId(), Observed::Data(std::string("KBD-0042\0", 9)));
  // Without recursion only the entry's own properties count.
  EXPECT_EQ(SearchBoardId(0), Observed::Absent());
  tree_.SetDeviceTreeBoardId("", "top");
  EXPECT_EQ(SearchBoardId(0), Observed::Data("top"));
}

// Since each board-id holds the name of its own folder, the value found tells which folder the
// search reached first.
struct OrderCase {
  std::vector<std::string> boardIdDirs;  // each gets a board-id holding its own name
  std::string expected;
  friend void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.expected; }
};

class SysfsRegistryOrder
    : public ::testing::TestWithParam<std::tuple<platform::Resolution, OrderCase>> {
 protected:
  ScopedResolution resolution_{std::get<0>(GetParam())};
  FixtureTree tree_;
};

TEST_P(SysfsRegistryOrder, SearchesTheEntryThenItsChildrenDepthFirstInNameOrder) {
  const auto& c = std::get<1>(GetParam());
  for (const auto& dir : c.boardIdDirs) tree_.SetDeviceTreeBoardId(dir, dir);
  EXPECT_EQ(SearchBoardId(), Observed::Data(c.expected));
}

// The folders are written in an order that differs from the search order, so creation order cannot
// pass for it. With a/z, a/b/c and b, the search goes down a, takes its child b before z, finds
// a/b/c, and never comes to the top-level b. An entry beats its own children (a before a/b), and a
// name beats a longer one that it begins (node@1 before node@10).
INSTANTIATE_TEST_SUITE_P(
    Trees, SysfsRegistryOrder,
    ::testing::Combine(kBothResolutions,
                       ::testing::Values(OrderCase{{"b", "a"}, "a"}, OrderCase{{"a/b", "a"}, "a"},
                                         OrderCase{{"b", "a/x/y"}, "a/x/y"},
                                         OrderCase{{"", "a"}, ""},
                                         OrderCase{{"a/z", "a/b/c", "b"}, "a/b/c"},
                                         OrderCase{{"node@10", "node@1"}, "node@1"})),
    [](const auto& info) {
      // The index keeps the names unique. The folder names themselves cannot be used, as slashes
      // and @ are not allowed in a test name.
      return ResolutionName(std::get<0>(info.param)) + "_" + std::to_string(info.index);
    });

TEST_P(SysfsRegistry, NeverFollowsALinkAndEndsOnLoops) {
  tree_.WriteFile(kBase + "/compatible", "x");
  tree_.Symlink(kBase + "/self", ".");
  tree_.Symlink(kBase + "/up", "..");
  // Resolved from inside a, this leads back to a itself, so a walk that followed it would go round
  // for ever. The next two links point at each other and never resolve at all.
  tree_.Symlink(kBase + "/a/back", "../a");
  tree_.Symlink(kBase + "/a/loop1", "loop2");
  tree_.Symlink(kBase + "/a/loop2", "loop1");
  tree_.SetDeviceTreeBoardId("../elsewhere", "via a link");  // beside base
  tree_.Symlink(kBase + "/b", "../elsewhere");
  // This link and b both lead to a board-id that exists beside base. The absent result therefore
  // shows that links are refused, both for a folder on the way and for the file itself, and not
  // merely that they dangle.
  tree_.Symlink(kBase + "/c/board-id", "../../elsewhere/board-id");
  EXPECT_EQ(SearchBoardId(), Observed::Absent());
}

TEST_P(SysfsRegistry, ABoardIdThatIsNoRegularFileIsPassedOver) {
  // Folders a and b come before c in name order, so the search has to meet the pipe and the
  // directory before it reaches the real file. Opening the pipe for reading would block, as it has
  // no writer.
  tree_.MakeFifo(kBase + "/a/board-id");
  tree_.MakeDir(kBase + "/b/board-id");
  tree_.SetDeviceTreeBoardId("c", "third");
  EXPECT_EQ(SearchBoardId(), Observed::Data("third"));
}

TEST_P(SysfsRegistry, StopsAtTheDepthLimit) {
  std::string dir;
  // Builds a path exactly as deep as the limit. If the limit were 3, dir would be n/n/n/ at depth
  // 3, which is still searched, and dir + "n" would be at depth 4, which is not.
  for (int depth = 0; depth < platform::kMaxSearchDepth; ++depth) dir += "n/";
  tree_.SetDeviceTreeBoardId(dir + "n", "too deep");
  EXPECT_EQ(SearchBoardId(), Observed::Absent());
  tree_.SetDeviceTreeBoardId(dir, "deepest");
  EXPECT_EQ(SearchBoardId(), Observed::Data("deepest"));
}

TEST_P(SysfsRegistry, AnEntryWithoutADeviceTreeComesFromTheDmiTable) {
  tree_.SetDmiBoardName("KBD-0042");
  tree_.WriteFile("sys/class/dmi/id/board_vendor", "Example\n");
  // The DMI table answers with text, while a device tree answers with raw data. The depth makes no
  // difference here, because the identifier belongs to the root entry itself.
  EXPECT_EQ(SearchBoardId(), Observed::Text("KBD-0042"));
  EXPECT_EQ(SearchBoardId(0), Observed::Text("KBD-0042"));
  tree_.WriteFile("sys/class/dmi/id/board_name", "KBD-0043");
  EXPECT_EQ(SearchBoardId(), Observed::Text("KBD-0043"));
}

// board_name is read no further than an identifier can be long: a longer
// one is no identifier, not one cut to the bound.
TEST_P(SysfsRegistry, ADmiBoardNameLongerThanAnIdentifierIsNone) {
  const std::string longest(kMaxBoardIdBytes, 'L');
  // The newline does not count towards the bound: with a bound of N, a file of N + 1 bytes ending
  // in a newline is accepted. The "M" below makes N + 1 characters, so a reader has to look past
  // the bound to tell the two apart.
  tree_.WriteFile("sys/class/dmi/id/board_name", longest + "\n");
  EXPECT_EQ(SearchBoardId(), Observed::Text(longest));
  tree_.WriteFile("sys/class/dmi/id/board_name", longest + "M\n");
  EXPECT_EQ(SearchBoardId(), Observed::Absent());
  tree_.WriteFile("sys/class/dmi/id/board_name", std::string(1 << 20, 'x'));
  EXPECT_EQ(SearchBoardId(), Observed::Absent());
}

TEST_P(SysfsRegistry, TheDmiTableIsFoundThroughTheKernelsLink) {
  tree_.WriteFile("sys/devices/virtual/dmi/id/board_name", "KBD-0042\n");
  // The target is resolved from sys/class/dmi, so two steps up give sys, then
  // devices/virtual/dmi/id. Unlike links inside the device tree, this one has to be followed.
  tree_.Symlink("sys/class/dmi/id", "../../devices/virtual/dmi/id");
  EXPECT_EQ(SearchBoardId(), Observed::Text("KBD-0042"));
}

TEST_P(SysfsRegistry, TheDmiEntryHasOnlyTheBoardId) {
  tree_.SetDmiBoardName("KBD-0042");
  const RegistryObjectRef root = Root();
  ASSERT_NE(root, 0u);
  // board_name is the file that the value comes from, not the name of the property, so asking for
  // it finds nothing even though the file is there.
  StringValue key = StringValueCreate("board_name");
  EXPECT_EQ(RegistryEntrySearchProperty(root, kDeviceTreePlane, key, kDefaultValueAllocator,
                                        kRegistrySearchRecursively),
            nullptr);
  StringValueRelease(key);
  RegistryObjectRelease(root);
}

TEST_P(SysfsRegistry, ADmiTableWithoutBoardNameHasNoBoardId) {
  tree_.WriteFile("sys/class/dmi/id/board_vendor", "Example\n");
  const RegistryObjectRef root = Root();
  // The table's folder is enough for an entry to exist. A missing board_name shows up only later,
  // when the search comes back empty.
  EXPECT_NE(root, 0u);
  RegistryObjectRelease(root);
  EXPECT_EQ(SearchBoardId(), Observed::Absent());
}

TEST_P(SysfsRegistry, TheDeviceTreeComesBeforeTheDmiTable) {
  tree_.SetDmiBoardName("from DMI");
  tree_.SetDeviceTreeBoardId("board", "from the device tree");
  EXPECT_EQ(SearchBoardId(), Observed::Data("from the device tree"));
}

TEST_P(SysfsRegistry, NeitherMeansNoEntry) {
  EXPECT_EQ(Root(), 0u);
  // A regular file in the place of the device tree folder counts as no device tree. The last step
  // then tries a root that does not exist at all.
  tree_.WriteFile("sys/firmware/devicetree/base", "not a directory");
  EXPECT_EQ(Root(), 0u);
  setenv("KESTREL_FSROOT", (tree_.root() + "/missing").c_str(), 1);
  EXPECT_EQ(Root(), 0u);
}

TEST_P(SysfsRegistry, OnlyTheDeviceTreeRootPathNamesAnEntry) {
  // With a DMI table present the root path would give an entry, so every 0 below is due to the
  // path and not to an empty machine.
  tree_.SetDmiBoardName("KBD-0042");
  for (const char* path : {"", "DeviceTree:", "DeviceTree:/board", "Service:/", "/"}) {
    EXPECT_EQ(RegistryEntryFromPath(kRegistryDefaultConnection, path), 0u) << path;
  }
}

TEST_P(SysfsRegistry, AnEntryKeepsTheRootItWasOpenedIn) {
  tree_.SetDmiBoardName("first");
  const RegistryObjectRef root = Root();
  // Building a second tree makes it the current root, as the last search here shows. The entry
  // opened earlier must go on reading the first tree.
  FixtureTree other;
  other.SetDmiBoardName("second");
  StringValue key = StringValueCreate("board-id");
  EXPECT_EQ(
      Observe(RegistryEntrySearchProperty(root, kDeviceTreePlane, key, kDefaultValueAllocator, 1)),
      Observed::Text("first"));
  StringValueRelease(key);
  RegistryObjectRelease(root);
  EXPECT_EQ(SearchBoardId(), Observed::Text("second"));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SysfsRegistry, kBothResolutions, ResolutionParamName());

// Not parameterized: the tree is large. The root node's two entries and a's
// fill the count exactly, so b is never looked into.
TEST(SysfsRegistryBounds, StopsAfterTheEntryCountLimit) {
  FixtureTree tree;
  // If the limit were 10, this would make 8 links, and a and b bring the count to 10. The links
  // lead nowhere but still count. Removing one leaves room for exactly one more entry, which is
  // b's board-id.
  for (std::size_t i = 0; i + 2 < platform::kMaxSearchEntries; ++i) {
    tree.Symlink(kBase + "/a/l" + std::to_string(i), "x");
  }
  tree.SetDeviceTreeBoardId("b", "after the limit");
  EXPECT_EQ(SearchBoardId(), Observed::Absent());
  tree.Remove(kBase + "/a/l0");
  EXPECT_EQ(SearchBoardId(), Observed::Data("after the limit"));
}

// ---- References, on a backend of the test's own -----------------------------

class SysfsReferences : public ::testing::Test {
 protected:
  PropertyValue Search(RegistryObjectRef entry, const char* plane = kDeviceTreePlane) {
    return backend_.SearchProperty(entry, plane, "board-id", kRegistrySearchRecursively);
  }

  FixtureTree tree_;
  // A backend of its own lets a test count live references without those that other callers hold.
  // It is declared after the tree, so the fixture root is in place when it is built.
  platform::SysfsBackend backend_;
};

TEST_F(SysfsReferences, AReleasedEntryAnswersNoMore) {
  tree_.SetDmiBoardName("KBD-0042");
  const RegistryObjectRef first = backend_.EntryFromPath(0, kDeviceTreeRootPath);
  const RegistryObjectRef second = backend_.EntryFromPath(0, kDeviceTreeRootPath);
  ASSERT_NE(first, 0u);
  // Opening the same path twice gives two separate references, each counted and each released by
  // itself, so releasing the first leaves the second working.
  EXPECT_NE(first, second);
  EXPECT_EQ(backend_.LiveRegistryObjects(), 2u);
  backend_.Release(first);
  EXPECT_EQ(Observe(Search(first)), Observed::Absent());
  EXPECT_EQ(Observe(Search(second)), Observed::Text("KBD-0042"));
  backend_.Release(first);  // twice: ignored
  backend_.Release(12345);  // never handed out: ignored
  backend_.Release(second);
  EXPECT_EQ(backend_.LiveRegistryObjects(), 0u);
}

TEST_F(SysfsReferences, OnlyARootEntryOfTheDeviceTreePlaneIsSearched) {
  tree_.SetDmiBoardName("KBD-0042");
  tree_.AddPciDevice("0000:01:00.0");
  const RegistryObjectRef entry = backend_.EntryFromPath(0, kDeviceTreeRootPath);
  // The entry is valid and has an identifier, so the empty answer is due to the plane alone.
  EXPECT_EQ(Search(entry, "Service"), nullptr);
  GPURosterRef roster = backend_.Open();
  ASSERT_NE(roster, nullptr);
  backend_.ForEachGPU(roster, [&](GPURosterGPU gpu) {
    const RegistryObjectRef service = backend_.CopyRegistryService(gpu, 0);
    ASSERT_NE(service, 0u);
    EXPECT_NE(service, entry);
    // A GPU's service is a live reference from the same backend, yet a search from it must not
    // fall through to the board identifier of the DMI table.
    EXPECT_EQ(Search(service), nullptr);
    backend_.Release(service);
  });
  backend_.Close(roster);
  backend_.Release(entry);
  EXPECT_EQ(backend_.LiveRegistryObjects(), 0u);
}

}  // namespace
}  // namespace kestrel::testing
