// SPDX-License-Identifier: MIT
// The "model" property: names from the PCI ID database inside the root.

#include "platform/linux/pci/pci_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <kestrel/platform.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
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

// Two versions of one database, of one size: a search that read the vendor's
// line from the first and the device's line from the second would name
// "Widget Other", which neither names for 7a11:3c4d.
constexpr std::string_view kFirstVersion = "# ids\n7a11  Example Vendor\n\t3c4d  Widget Alpha\n";
constexpr std::string_view kSecondVersion = "# ids\n7a12  Example Vendor\n\t3c4d  Widget Other\n";
constexpr std::size_t kDeviceLine = 27;  // where the device's line starts in both

enum class Rewrite {
  kNone,
  kSameSize,
  kSameSizeTimesPutBack,
  kCut,
  kCutAndWrittenAgain,
  kRenamedOver,
  kEveryRead
};

struct RewriteCase {
  const char* kind;
  Rewrite rewrite;
  std::optional<std::string> name;  // what the search answers
  bool fileChanged;
};

// What the file under search meets once the search has read the whole of
// the vendor's line (or at every read).
class Rewriter {
 public:
  Rewriter(std::string path, Rewrite rewrite) : path_(std::move(path)), rewrite_(rewrite) {}

  void AfterRead(std::size_t offset, std::size_t count) {
    if (rewrite_ == Rewrite::kEveryRead) {
      Write(++reads_ % 2 == 1 ? kSecondVersion : kFirstVersion);
      return;
    }
    if (offset + count <= kDeviceLine || done_) return;
    done_ = true;
    struct stat before;
    ASSERT_EQ(stat(path_.c_str(), &before), 0);
    switch (rewrite_) {
      case Rewrite::kSameSize:
        Write(kSecondVersion);
        break;
      case Rewrite::kSameSizeTimesPutBack: {
        Write(kSecondVersion);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
        break;
      }
      case Rewrite::kCut:
        ASSERT_EQ(truncate(path_.c_str(), kDeviceLine), 0);  // the vendor's line alone
        break;
      case Rewrite::kCutAndWrittenAgain:
        RewriteInPlace(path_, std::string(kFirstVersion));
        break;
      case Rewrite::kRenamedOver: {
        const std::string other = path_ + ".new";
        std::ofstream(other) << kSecondVersion;
        ASSERT_EQ(rename(other.c_str(), path_.c_str()), 0);
        break;
      }
      case Rewrite::kNone:
      case Rewrite::kEveryRead:
        break;
    }
  }

 private:
  void Write(std::string_view bytes) {
    const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  std::string path_;
  Rewrite rewrite_;
  bool done_ = false;
  unsigned reads_ = 0;
};

// A search answers from one version of the file: the one it began with, when
// it stood still (a file replaced by another name is no rewrite of the one
// open), else the one a second search finds; a file that changes under both
// searches answers nothing. Read one byte at a time, so that the vendor's
// line and the device's come from two reads.
TEST(IdFileRewrites, ASearchAnswersFromOneVersionOfTheFile) {
  const RewriteCase cases[] = {
      {"untouched", Rewrite::kNone, "Widget Alpha", false},
      {"rewritten at the same size", Rewrite::kSameSize, std::nullopt, false},
      {"rewritten with its times put back", Rewrite::kSameSizeTimesPutBack, std::nullopt, false},
      {"cut short: that is all it holds", Rewrite::kCut, std::nullopt, false},
      {"cut and written again", Rewrite::kCutAndWrittenAgain, "Widget Alpha", false},
      {"another file renamed over it", Rewrite::kRenamedOver, "Widget Alpha", false},
      {"rewritten at every read", Rewrite::kEveryRead, std::nullopt, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.kind);
    FixtureTree tree;
    tree.WritePciIds(std::string(kFirstVersion));
    const std::string path = tree.Path("usr/share/misc/pci.ids");
    const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    Rewriter rewriter(path, test.rewrite);
    platform::SetIdPieceHook(
        [&](std::size_t offset, std::size_t count) { rewriter.AfterRead(offset, count); });
    const auto answer = platform::SearchIdFile(fd.get(), 0x7a11, 0x3c4d, 1);
    platform::SetIdPieceHook(nullptr);
    EXPECT_EQ(answer.name, test.name);
    EXPECT_EQ(answer.fileChanged, test.fileChanged);
  }
}

// A database that no search could read whole is a model that could not be
// read, not one the database lacks: the property read fails.
TEST_F(PciNames, ADatabaseRewrittenUnderEverySearchIsUnreadable) {
  tree_.WritePciIds(std::string(kFirstVersion));
  AddGpu(tree_, 0x7a11, 0x3c4d);
  Rewriter rewriter(tree_.Path("usr/share/misc/pci.ids"), Rewrite::kEveryRead);
  platform::SetIdPieceHook(
      [&](std::size_t offset, std::size_t count) { rewriter.AfterRead(offset, count); });
  const auto root = platform::FsRoot::Open();
  ASSERT_TRUE(root.has_value());
  platform::DeviceNames names(*root);
  EXPECT_EQ(names.Lookup(0x7a11, 0x3c4d), std::nullopt);
  EXPECT_TRUE(names.failed());
  platform::SetIdPieceHook(nullptr);
  platform::DeviceNames later(*root);
  EXPECT_EQ(later.Lookup(0x7a11, 0x3c4d), "Widget Alpha");
  EXPECT_FALSE(later.failed());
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
