// SPDX-License-Identifier: MIT
// Capturing a machine: a copy of exactly what the platform reads, links kept
// as links, that replays as the original.

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "open_watch.h"
#include "platform/gpu_fact_table.h"
#include "platform/linux/fs/fsroot.h"
#include "system_support.h"
#include "waking_machine.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;
using Kind = MachineCaptureEntry::Kind;

// Tests the capture of a machine into a directory by building a fixture tree, capturing it and
// pointing KESTREL_FSROOT at the copy. Replay tests compare what the library reports on both
// roots; others compare the list of entries in the result with what is on disk. The root is
// process-wide state that ReportOn and PropertiesOfEachGpu leave changed, so CaptureInto sets it
// back to the fixture before each capture. The later tests cover links, size bounds, observers,
// refused directories and a write that fails halfway.
constexpr const char* kType1Board = "Kor-3F1C08A2B7D45E90";

// What the library reports on the machine KESTREL_FSROOT names.
struct Reports {
  Entries staticReport, firmware;
  std::int32_t ssid;
  std::string boardId;
  ConfigType type;
  // Compares every field, so a replay has to match in the whole report and not just in the board.
  bool operator==(const Reports&) const = default;
};

// Leaves KESTREL_FSROOT pointing at `root`; whatever the library reads next comes from there.
Reports ReportOn(const std::string& root) {
  setenv("KESTREL_FSROOT", root.c_str(), 1);
  const char* boardId = GetBoardId();
  // The values fill the fields in their declared order, so a field moved in Reports has to move
  // here too. A null board identifier becomes "(none)", which lets two machines without one
  // compare equal.
  return {TakeEntries(gpustatistics_get_static_statistics()), TakeEntries(getGPUFirmwareList()),
          get_SSID(), boardId != nullptr ? boardId : "(none)", ValidConfig(0)};
}

// GoogleTest finds this by its name and argument type and uses it to print both reports when a
// comparison fails.
void PrintTo(const Reports& reports, std::ostream* out) {
  *out << "board " << reports.boardId << " type " << reports.type << " ssid " << reports.ssid;
  for (const auto& [key, value] : reports.staticReport) *out << "\n  " << key << "=" << value;
  for (const auto& [key, value] : reports.firmware) *out << "\n  " << key << "=" << value;
}

// The paths of the entries made, of one kind.
std::set<std::string> Made(const MachineCaptureResult& result, Kind kind) {
  std::set<std::string> paths;
  for (const auto& entry : result.entries) {
    if (entry.kind == kind) paths.insert(entry.path);
  }
  return paths;
}

// Every path below `dir`, relative to it, links not followed.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> paths;
  // The iterator does not descend into linked directories by default, and it does return dot
  // files. The relative path is worked out from the text alone, so a link keeps its own name.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    paths.insert(entry.path().lexically_relative(dir).string());
  }
  return paths;
}

// Each test gets a fresh tree and scratch directory. `copy_` is just a path at first: the capture
// makes the directory, unless the test makes it beforehand.
class Capture : public ::testing::Test {
 protected:
  // A type 1 machine: integrated graphics, a discrete GPU whose firmware node
  // is a link into the device tree... of a machine that still names its
  // board through DMI, and a bridge.
  void AddMachine() {
    PciAttributes integrated;
    integrated.device = 0x0002;
    tree_.AddPciDevice("0000:00:02.0", integrated);
    PciAttributes discrete;
    discrete.device = 0x67df;
    discrete.vbiosVersion = "113-K0042-01";
    // Explicit lengths keep the closing NUL of the first value and the leading NULs of the second.
    discrete.ofNode = {{"ATY,EFIVersionROMB", std::string("ROMB\0", 5)},
                       {"ATY,AsicSubSystemID", std::string("\0\0\x01\x02", 4)}};
    // Relative to the tree's root, so the same path can be appended to `copy_`. It stays empty
    // until AddMachine has run.
    gpuDir_ = tree_.AddPciDevice("0000:03:00.0", discrete);
    PciAttributes bridge;
    bridge.classCode = 0x060400;
    tree_.AddPciDevice("0000:00:01.0", bridge);
    tree_.SetDmiBoardName(kType1Board);
    tree_.WritePciIds("7a11  Vendor\n\t0002  Widget I\n\t67df  Widget A\n");
  }

  MachineCaptureResult CaptureInto(const std::string& dir) {
    // Set on every call because an earlier report, or a second FixtureTree, may have pointed the
    // variable elsewhere.
    setenv("KESTREL_FSROOT", tree_.root().c_str(), 1);
    return GPURosterCaptureMachine(dir);
  }

  FixtureTree tree_;
  ScratchDir scratch_;
  std::string gpuDir_;
  // Initialised from `scratch_`, so it has to be declared after it.
  const std::string copy_ = scratch_.Path("copy");
};

TEST_F(Capture, ReplaysAsTheOriginal) {
  AddMachine();
  const Reports original = ReportOn(tree_.root());
  ASSERT_EQ(CaptureInto(copy_).outcome, MachineCaptureOutcome::kCaptured);
  EXPECT_EQ(ReportOn(copy_), original);
  // Shows that the reports hold real content; two empty reports would also compare equal.
  EXPECT_EQ(original.staticReport.at("GFX0_model"), "Widget A");
}

TEST_F(Capture, CopiesOnlyWhatThePlatformReads) {
  AddMachine();
  // These five files lie beside ones that the platform reads, or in folders it visits, and none of
  // them may turn up in the copy.
  tree_.WriteFile(gpuDir_ + "/config", "wakes the device");
  tree_.WriteFile(gpuDir_ + "/uevent", "DRIVER=none\n");
  tree_.WriteFile("sys/devices/pci0000:00/0000:00:01.0/power/control", "auto\n");
  tree_.WriteFile("sys/class/dmi/id/bios_version", "1.0\n");
  tree_.WriteFile("proc/cpuinfo", "cpu\n");
  const MachineCaptureResult result = CaptureInto(copy_);
  ASSERT_EQ(result.outcome, MachineCaptureOutcome::kCaptured);
  const std::string gpu = "sys/devices/pci0000:03/0000:03:00.0/";
  // The full expected set, compared for equality, so an extra file fails the test just as a
  // missing one does. The bridge contributes its class alone, while both GPUs also contribute
  // their identification files.
  const std::set<std::string> files = {"sys/class/dmi/id/board_name",
                                       "sys/devices/pci0000:00/0000:00:01.0/class",
                                       "sys/devices/pci0000:00/0000:00:02.0/class",
                                       "sys/devices/pci0000:00/0000:00:02.0/device",
                                       "sys/devices/pci0000:00/0000:00:02.0/revision",
                                       "sys/devices/pci0000:00/0000:00:02.0/subsystem_device",
                                       "sys/devices/pci0000:00/0000:00:02.0/subsystem_vendor",
                                       "sys/devices/pci0000:00/0000:00:02.0/vendor",
                                       gpu + "class",
                                       gpu + "device",
                                       gpu + "of_node/ATY,AsicSubSystemID",
                                       gpu + "of_node/ATY,EFIVersionROMB",
                                       gpu + "revision",
                                       gpu + "subsystem_device",
                                       gpu + "subsystem_vendor",
                                       gpu + "vbios_version",
                                       gpu + "vendor",
                                       "usr/share/misc/pci.ids"};
  EXPECT_EQ(Made(result, Kind::kFile), files);
  for (const auto& file : files) {
    EXPECT_EQ(ReadFileBytes(copy_ + "/" + file), ReadFileBytes(tree_.Path(file))) << file;
  }
  // What was made is what the capture holds.
  std::set<std::string> made;
  for (const auto& entry : result.entries) made.insert(entry.path);
  // Covers folders and links as well as files: nothing may be on disk that the result does not
  // list, and nothing listed may be absent.
  EXPECT_EQ(Listing(copy_), made);
}

// Every property of every GPU by name, as one connection answers them.
std::map<std::string, std::string> PropertiesOfEachGpu(const std::string& root) {
  // Like ReportOn, leaves the variable pointing at `root`.
  setenv("KESTREL_FSROOT", root.c_str(), 1);
  std::map<std::string, std::string> found;
  GPURosterRef roster = GPURosterOpen();
  if (roster == nullptr) return found;
  GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
    const std::string address = GPURosterGPUGetAddress(gpu);
    for (const auto& fact : facts::kFacts) {
      const std::string name(fact.property);
      PropertyValue value = GPURosterGPUCopyProperty(gpu, 0, name.c_str());
      // Absent properties and those that are not data get no key, so the maps of two machines also
      // differ when a property is present on just one of them.
      if (value == nullptr || !PropertyValueIsData(value)) {
        PropertyValueRelease(value);
        continue;
      }
      const auto* bytes = reinterpret_cast<const char*>(PropertyValueGetBytePtr(value));
      // Copies the bytes by length before the value is released, so NULs inside or at the end are
      // kept. A key reads like "0000:05:00.0 ATY,Rom#".
      found[address + " " + name].assign(bytes,
                                         static_cast<std::size_t>(PropertyValueGetLength(value)));
      PropertyValueRelease(value);
    }
  });
  GPURosterClose(roster);
  return found;
}

// The power files, the driver links, what amdgpu publishes and the awake
// NVIDIA GPU's information file are copied; the suspended one's is not.
TEST_F(Capture, CopiesWhatEachDriverPublishesAndReplaysIt) {
  // The module defaults to the one before 590, with which opening the suspended GPU's information
  // file would wake it.
  BuildWakingMachine(tree_, WakingBoard::kDmiType1);
  const MachineCaptureResult result = CaptureInto(copy_);
  ASSERT_EQ(result.outcome, MachineCaptureOutcome::kCaptured);
  const std::set<std::string> files = Made(result, Kind::kFile);
  const std::string amdgpu = "sys/devices/pci0000:03/0000:03:00.0/";
  for (const char* file : {"power_state", "power/runtime_status", "vbios_version", "vbios_build",
                           "unique_id", "product_name", "product_number", "serial_number",
                           "mem_info_vram_total", "power/control"}) {
    EXPECT_TRUE(files.contains(amdgpu + file)) << file;
  }
  EXPECT_TRUE(files.contains("proc/driver/nvidia/gpus/0000:05:00.0/information"));
  EXPECT_FALSE(files.contains("proc/driver/nvidia/gpus/0001:00:00.0/information"));
  const std::set<std::string> links = Made(result, Kind::kLink);
  for (const char* gpu :
       {"pci0000:03/0000:03:00.0", "pci0000:05/0000:05:00.0", "pci0001:00/0001:00:00.0"}) {
    EXPECT_TRUE(links.contains(std::string("sys/devices/") + gpu + "/driver")) << gpu;
  }
  const auto original = PropertiesOfEachGpu(tree_.root());
  // The version text has 14 characters and the value 15 bytes, the last being its NUL; "nvidia"
  // likewise gives 7.
  EXPECT_EQ(original.at("0000:05:00.0 ATY,Rom#"), std::string("95.04.65.00.13\0", 15));
  EXPECT_EQ(original.at("0001:00:00.0 driver"), std::string("nvidia\0", 7));
  EXPECT_EQ(PropertiesOfEachGpu(copy_), original);
}

// The GPU falls asleep right after its information file was read: the copy
// looks at its power files again just before, and reads the file no more.
TEST_F(Capture, CopiesNvidiasFileOnlyWhileTheGpuIsAwakeAtThatMoment) {
  BuildWakingMachine(tree_, WakingBoard::kDmiType1);
  const std::string information = "proc/driver/nvidia/gpus/0000:05:00.0/information";
  // Has to be in place before the capture, since it counts the opens from here on.
  OpenWatch opened(tree_.Path(information));
  ASSERT_TRUE(opened.ok());
  const auto previous = platform::SetOpenObserver([&](std::string_view path) {
    // Observed paths are relative to the root, which is why the comparison uses `information` and
    // not the full path. Changing the status at this moment puts the GPU to sleep between the
    // platform's read and the copy's.
    if (path == information) {
      tree_.WriteFile("sys/devices/pci0000:05/0000:05:00.0/power/runtime_status", "suspended\n");
    }
  });
  const MachineCaptureResult result = CaptureInto(copy_);
  // Restored before any assertion can leave the test, because the observer refers to local
  // variables.
  platform::SetOpenObserver(previous);
  ASSERT_EQ(result.outcome, MachineCaptureOutcome::kCaptured);
  EXPECT_FALSE(Made(result, Kind::kFile).contains(information));
  // The single open is the platform's own read; a second would mean that the copy had opened the
  // file of a sleeping GPU.
  EXPECT_EQ(opened.Opens(), 1);
}

TEST_F(Capture, KeepsRelativeLinksAsLinksWithTheirText) {
  AddMachine();
  const std::string node = "sys/firmware/devicetree/base/pci@3/gpu@0";
  // AddMachine made of_node a folder, and it has to go before a link can take its name.
  tree_.Remove(gpuDir_ + "/of_node");
  tree_.WriteFile(node + "/ATY,EFIVersionROMB", std::string("DT-ROMB\0", 8));
  // Three steps up from the GPU's folder reach sys, so the link stays inside the root and resolves
  // in the copy as well.
  tree_.Symlink(gpuDir_ + "/of_node", "../../../firmware/devicetree/base/pci@3/gpu@0");
  tree_.SetDeviceTreeBoardId("", std::string(kType1Board) + '\0');
  const Reports original = ReportOn(tree_.root());
  const MachineCaptureResult result = CaptureInto(copy_);
  ASSERT_EQ(result.outcome, MachineCaptureOutcome::kCaptured);
  const std::set<std::string> links = {"sys/bus/pci/devices/0000:00:01.0",
                                       "sys/bus/pci/devices/0000:00:02.0",
                                       "sys/bus/pci/devices/0000:03:00.0", gpuDir_ + "/of_node"};
  EXPECT_EQ(Made(result, Kind::kLink), links);
  for (const auto& link : links) {
    EXPECT_TRUE(fs::is_symlink(copy_ + "/" + link)) << link;
    // Compares the text of the links, not what they lead to: an absolute or rewritten link would
    // fail even if it reached the same folder.
    EXPECT_EQ(fs::read_symlink(copy_ + "/" + link), fs::read_symlink(tree_.Path(link))) << link;
  }
  EXPECT_EQ(ReportOn(copy_), original);
  // AddMachine's own value was "ROMB", so this one can only have come through the link.
  EXPECT_EQ(original.firmware.at("GFX0_ATY_EFIVersionROMB"), "DT-ROMB");
}

TEST_F(Capture, NeverFollowsOrCopiesALinkOutOfTheRoot) {
  AddMachine();
  FixtureTree outside;  // KESTREL_FSROOT now names it: CaptureInto points back
  const std::string elsewhere = outside.AddPciDevice("0000:09:00.0");
  outside.WriteFile("secret", "outside the root");
  // Three ways out of the root: an absolute link, a relative one that climbs to the top of the
  // file system and down again, and one among the firmware properties.
  tree_.Symlink("sys/bus/pci/devices/0000:09:00.0", outside.Path(elsewhere));
  tree_.Symlink("sys/bus/pci/devices/0000:0a:00.0",
                "../../../../../../../../../../../.." + outside.Path(elsewhere));
  // The link lies five folders below the root and climbs more steps than that, so it points above
  // the root.
  tree_.Symlink(gpuDir_ + "/of_node/ATY,EFIVersionB", "../../../../../../../../../../secret");
  const MachineCaptureResult result = CaptureInto(copy_);
  ASSERT_EQ(result.outcome, MachineCaptureOutcome::kCaptured);
  const std::set<std::string> links = Made(result, Kind::kLink);
  for (const char* link : {"sys/bus/pci/devices/0000:09:00.0", "sys/bus/pci/devices/0000:0a:00.0",
                           "sys/devices/pci0000:03/0000:03:00.0/of_node/ATY,EFIVersionB"}) {
    EXPECT_FALSE(links.contains(link)) << link;
    // symlink_status looks at the link itself, so a copied link would be found even if its target
    // did not exist.
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy_ + "/" + link))) << link;
  }
  for (const auto& entry : result.entries) {
    EXPECT_EQ(entry.path.find("0000:09:00.0"), std::string::npos) << entry.path;
    EXPECT_EQ(entry.path.find("secret"), std::string::npos) << entry.path;
  }
}

TEST_F(Capture, ReadsFilesWithThePlatformsBoundsAndTheDatabaseWhole) {
  AddMachine();
  // 100 bytes over the bound, so the copy has to lose exactly those.
  const std::string huge(platform::kMaxFileBytes + 100, 'v');
  tree_.WriteFile(gpuDir_ + "/vbios_version", huge);
  // The real entries come first, then comment lines until the database is longer than the bound on
  // other files.
  std::string ids = "7a11  Vendor\n\t67df  Widget A\n";
  while (ids.size() <= platform::kMaxFileBytes) ids += "# padding line of the database\n";
  tree_.WritePciIds(ids);
  const MachineCaptureResult result = CaptureInto(copy_);
  ASSERT_EQ(result.outcome, MachineCaptureOutcome::kCaptured);
  EXPECT_EQ(ReadFileBytes(copy_ + "/" + gpuDir_ + "/vbios_version"),
            huge.substr(0, platform::kMaxFileBytes));
  EXPECT_EQ(ReadFileBytes(copy_ + "/usr/share/misc/pci.ids"), ids);
  const auto file = std::find_if(result.entries.begin(), result.entries.end(),
                                 [](const auto& e) { return e.path == "usr/share/misc/pci.ids"; });
  // Has to stop the test here, because the next line reads through the iterator.
  ASSERT_NE(file, result.entries.end());
  EXPECT_EQ(file->bytes, ids.size());
}

TEST_F(Capture, CopiesTheDatabaseThatAnEarlierReportLoaded) {
  AddMachine();
  const Reports original = ReportOn(tree_.root());  // the database is loaded and kept now
  ASSERT_EQ(CaptureInto(copy_).outcome, MachineCaptureOutcome::kCaptured);
  // The library already holds the database in memory, so a copy of just the files opened during
  // the capture could lack it.
  EXPECT_TRUE(fs::is_regular_file(copy_ + "/usr/share/misc/pci.ids"));
  EXPECT_EQ(ReportOn(copy_), original);
}

TEST_F(Capture, TakesTheDeviceTreeOnlyUpToTheBoardIdentifier) {
  AddMachine();
  // With the DMI folder gone, the board identifier can come only from the device tree.
  tree_.Remove("sys/class/dmi");
  const std::string base = "sys/firmware/devicetree/base/";
  // The folders aa, bb and zz sort before, at and after the one that holds the identifier, which
  // shows where the search stops.
  tree_.WriteFile(base + "aa/model", "not searched for\n");
  tree_.WriteFile(base + "aa/deep/leaf", "x");
  tree_.SetDeviceTreeBoardId("bb/board", std::string(kType1Board) + '\0');
  tree_.WriteFile(base + "zz/board-id", "never reached");
  const Reports original = ReportOn(tree_.root());
  ASSERT_EQ(CaptureInto(copy_).outcome, MachineCaptureOutcome::kCaptured);
  EXPECT_EQ(ReportOn(copy_), original);
  EXPECT_EQ(original.boardId, kType1Board);
  // A folder that was searched is kept as a directory, but its other files are not copied. zz is
  // absent altogether because the search ended in bb.
  EXPECT_TRUE(fs::is_directory(copy_ + "/" + base + "aa/deep"));
  EXPECT_FALSE(fs::exists(copy_ + "/" + base + "aa/model"));
  EXPECT_FALSE(fs::exists(copy_ + "/" + base + "zz"));
}

TEST_F(Capture, HandsOpensOnToTheObserverBeforeIt) {
  AddMachine();
  // Has to exist before the capture, which must pass each open on to it and leave it installed.
  OpenLog log;
  ASSERT_EQ(CaptureInto(copy_).outcome, MachineCaptureOutcome::kCaptured);
  const auto seen = [&](const std::string& path) {
    return std::find(log.paths().begin(), log.paths().end(), path) != log.paths().end();
  };
  EXPECT_TRUE(seen("sys/bus/pci/devices"));
  const std::size_t before = log.paths().size();
  TakeEntries(gpustatistics_get_static_statistics());
  // A report made after the capture must still add to the log.
  EXPECT_GT(log.paths().size(), before);  // still installed afterwards
}

TEST_F(Capture, AcceptsAnEmptyDirectory) {
  AddMachine();
  fs::create_directory(copy_);
  EXPECT_EQ(CaptureInto(copy_).outcome, MachineCaptureOutcome::kCaptured);
}

TEST_F(Capture, RefusesADirectoryThatIsNotEmpty) {
  AddMachine();
  // A dot file counts as content too, so a directory that merely looks empty is refused.
  for (const char* present : {"keep", ".hidden"}) {
    const std::string dir = scratch_.Path(std::string("full") + present);
    fs::create_directory(dir);
    std::ofstream(dir + "/" + present) << "mine";
    const MachineCaptureResult result = CaptureInto(dir);
    EXPECT_EQ(result.outcome, MachineCaptureOutcome::kNotEmpty) << present;
    EXPECT_TRUE(result.entries.empty());
    // The refused directory still holds the one file it had and nothing more.
    EXPECT_EQ(Listing(dir), std::set<std::string>{present});
  }
}

TEST_F(Capture, SaysWhenTheDirectoryCannotBeMade) {
  AddMachine();
  std::ofstream(scratch_.Path("file")) << "a file";
  // A missing parent gives ENOENT, so parents are not created; a plain file in the directory's
  // place gives ENOTDIR.
  const struct {
    std::string dir;
    int error;
  } cases[] = {{scratch_.Path("missing/copy"), ENOENT}, {scratch_.Path("file"), ENOTDIR}};
  for (const auto& c : cases) {
    const MachineCaptureResult result = CaptureInto(c.dir);
    EXPECT_EQ(result.outcome, MachineCaptureOutcome::kCannotMake) << c.dir;
    EXPECT_EQ(result.error, c.error) << c.dir;
    // Here the failed path is the directory as the caller gave it, whereas a failed copy names a
    // path relative to the root.
    EXPECT_EQ(result.failedPath, c.dir);
  }
}

TEST_F(Capture, MakesNothingWithoutARoot) {
  setenv("KESTREL_FSROOT", scratch_.Path("no-such-root").c_str(), 1);
  // Called directly, because CaptureInto would point the variable back at the fixture tree.
  const MachineCaptureResult result = GPURosterCaptureMachine(copy_);
  EXPECT_EQ(result.outcome, MachineCaptureOutcome::kNoRoot);
  EXPECT_EQ(result.error, ENOENT);
  EXPECT_FALSE(fs::exists(copy_));
}

// Files may grow to 8 bytes here: the first longer copy fails to be written.
class FileSizeLimit {
 public:
  FileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process; once it is ignored, the write returns EFBIG and the
    // capture can report it.
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Lowers just the soft limit. The hard limit stays as it was, so the destructor can raise the
    // soft one again without privileges.
    limit.rlim_cur = 8;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so no write can hit it once the signal has its old effect again.
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_;
};

TEST_F(Capture, StopsAtAWriteThatFailsAndSaysWhatWasMade) {
  AddMachine();
  // Listing holds a descriptor of its own while it reads the folder. It does so in both counts, so
  // they stay comparable.
  const std::size_t descriptors = Listing("/proc/self/fd").size();
  MachineCaptureResult result;
  {
    // The limit applies to the whole process, so it is confined to the capture and lifted before
    // the assertions run.
    const FileSizeLimit limit;
    result = CaptureInto(copy_);
  }
  EXPECT_EQ(result.outcome, MachineCaptureOutcome::kFailed);
  EXPECT_EQ(result.error, EFBIG);
  // The first file copied, and 9 bytes long.
  EXPECT_EQ(result.failedPath, "sys/devices/pci0000:00/0000:00:01.0/class");
  // Entries made before the failure are still reported, but the file that failed is not among
  // them.
  EXPECT_FALSE(result.entries.empty());
  EXPECT_TRUE(Made(result, Kind::kFile).empty());
  EXPECT_FALSE(fs::exists(copy_ + "/" + result.failedPath));  // no part of it is left
  // An equal count shows that the failed copy closed the files it had opened.
  EXPECT_EQ(Listing("/proc/self/fd").size(), descriptors);
}

}  // namespace
}  // namespace kestrel::testing
