// SPDX-License-Identifier: MIT
// Nothing Kestrel does may wake a sleeping GPU. On a machine holding every
// file whose reading resumes a GPU (as regular files, so that only the list
// of what may be opened keeps a reader out), every report, get_SSID, each
// collector, the C entry points, the capture and every program command run;
// the open observer and inotify (which also sees child processes) show that
// none of those files was opened, while the awake NVIDIA GPU's information
// file was read and every report still answers.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kestrel/c.h>
#include <kestrel/kestrel.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fake_nvram.h"
#include "fixture_tree.h"
#include "open_watch.h"
#include "system_support.h"
#include "waking_machine.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

// The names that wake a device wherever they stand in a path.
const std::set<std::string>& WakingNames() {
  // Built on the first call and shared by every later one, so the reference stays valid for the
  // whole run.
  static const std::set<std::string> names = [] {
    std::set<std::string> all(WakingDeviceFiles().begin(), WakingDeviceFiles().end());
    // Naming the folder rules out whatever lies below it: in hwmon/hwmon3/temp1_input the
    // component hwmon matches, whatever the sensor file is called.
    all.insert("hwmon");
    return all;
  }();
  return names;
}

// Relative to the tree's root and without a leading slash, like the paths Wakes compares it with.
// The address matters: the same file under 0001:00:00.0 counts as waking.
constexpr std::string_view kAwakeInformation = "proc/driver/nvidia/gpus/0000:05:00.0/information";

// A path the platform asked for that wakes a GPU: a waking file of a device
// folder, or anything outside sys/ but the ID database and the awake NVIDIA
// GPU's information file (and the folders on the way to them).
bool Wakes(const std::string& path) {
  // Matches whole components only: usr/share leads to usr/share/misc/pci.ids, usr/sha does not.
  // Equality is tested first, so once starts_with holds the file is longer than the path and the
  // index stays in range.
  const auto onTheWayTo = [&](std::string_view file) {
    return file == path || (file.starts_with(path) && file[path.size()] == '/');
  };
  // The slash in the prefix keeps a sibling such as system/ from passing as sys/. The root itself,
  // ".", counts as inside.
  const bool inSys = path == "." || path == "sys" || path.starts_with("sys/");
  if (!inSys && !onTheWayTo("usr/share/misc/pci.ids") && !onTheWayTo("usr/share/hwdata/pci.ids") &&
      !onTheWayTo(kAwakeInformation)) {
    return true;
  }
  // Refused by prefix, since a debugfs file such as dri/0/name may bear a name that says nothing
  // about waking.
  if (path.starts_with("sys/kernel/debug")) return true;
  std::size_t start = 0;
  // Compares each component whole, so romb is not mistaken for a shorter name it begins with. For
  // "a/config" the pairs of start and end are 0,1 and 2,8; then start is 9, past the size of 8,
  // and the loop ends. Clamping npos to the size is what gives the last component its end.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (WakingNames().contains(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// A board file is copied as its presence alone: made empty, never read.
bool IsBoardFile(const MachineCaptureEntry& entry) {
  const std::string name = entry.path.substr(entry.path.rfind('/') + 1);
  const bool board = name == "board_info" || name == "mem_busy_percent" || name == "pp_features";
  if (board) {
    EXPECT_EQ(entry.bytes, 0u) << entry.path;
  }
  return board;
}

// The tests below trust Wakes to judge logged paths, so it is checked by itself first: if it
// wrongly returned false, a waking open in the log would go unnoticed.
TEST(NoWakeRule, NamesTheWakingFiles) {
  for (const char* path :
       {"sys/bus/pci/devices/0000:03:00.0/config", "dev/dri/card0",
        "sys/devices/pci0000:03/0000:03:00.0/resource0_wc",
        "sys/devices/pci0000:03/0000:03:00.0/hwmon/hwmon3/temp1_input",
        "sys/kernel/debug/dri/0/name", "proc/driver/nvidia/gpus/0001:00:00.0/information"}) {
    EXPECT_TRUE(Wakes(path)) << path;
  }
  for (const char* path :
       {"sys/bus/pci/devices/0000:03:00.0/vendor", "sys/devices",
        "sys/devices/pci0000:03/0000:03:00.0/romb", "usr/share/misc/pci.ids",
        "proc/driver/nvidia/gpus/0000:05:00.0/information", "proc/driver", "usr/share"}) {
    EXPECT_FALSE(Wakes(path)) << path;
  }
}

// Each test gets a new machine and runs once per board kind. The members depend on their order:
// the tree exists before the machine is built in it, and the machine's file lists exist before the
// watches are set on them.
class SleepingMachine : public ::testing::TestWithParam<WakingBoard> {
 protected:
  SleepingMachine() {
    // These values must come back at the start of the GFX_RPR-log entry, as "v003v012 1 ". GPUROM
    // is expected to hold the board type afterwards.
    nvram_.Set("GPUROM", "v003v012");
    nvram_.Set("PSFU_STATUS", "1");
  }

  bool Type1() const { return GetParam() == WakingBoard::kDmiType1; }

  // Nothing that wakes was opened, by the platform in this process (`log`)
  // or by anyone (inotify), and the awake GPU's information file was.
  void ExpectNothingWoken(const OpenLog& log) {
    // An empty log would let the loop below pass without having checked anything.
    EXPECT_FALSE(log.paths().empty());
    for (const auto& path : log.paths()) EXPECT_FALSE(Wakes(path)) << path;
    ExpectNoWakingOpen();
  }
  void ExpectNoWakingOpen() {
    // A watch that could not be set up would report no opens, which looks like success. ASSERT
    // leaves only this helper; the calling test goes on, marked as failed.
    ASSERT_TRUE(waking_.ok());
    for (const auto& path : waking_.Opened()) ADD_FAILURE() << "opened " << path;
    // This is the counter-check: it proves that the code reached the NVIDIA files and that an open
    // is noticed, so silence from the other watch means something.
    EXPECT_GT(information_.Opens(), 0) << "the awake GPU's information file was not read";
  }

  // For child processes. They share the NVRAM state folder with the fixture, so values set in the
  // constructor are there for them too.
  Environment ProgramEnvironment() const {
    return {{"KESTREL_FSROOT", tree_.root()},
            {"PATH", FakeToolPath()},
            {"FAKE_NVRAM_STATE", nvram_.Dir()}};
  }

  FixtureTree tree_;
  WakingMachine machine_ = BuildWakingMachine(tree_, GetParam());
  OpenWatch waking_{machine_.waking};
  // Watched apart from the waking files because here an open is required, not forbidden.
  OpenWatch information_{machine_.awakeInformation};
  FakeNvram nvram_;
};

TEST_P(SleepingMachine, EveryReportAnswersWithoutOpeningAWakingFile) {
  // Must exist before the first call below, as it stands for everything opened up to the check.
  OpenLog log;
  const Entries staticReport = TakeEntries(gpustatistics_get_static_statistics());
  const Entries firmware = TakeEntries(getGPUFirmwareList());
  const Entries dynamic = TakeEntries(gpustatistics_get_dynamic_statistics());
  const std::int32_t ssid = get_SSID();
  const char* boardId = GetBoardId();
  // Both arguments are tried for the sake of the files they may open; only the answer for 0 is
  // compared.
  const ConfigType type = ValidConfig(0);
  ValidConfig(1);
  ExpectNothingWoken(log);

  // The IDs are written low byte first: device 6fdf becomes df6f, and revision e1 becomes e1000000
  // as four bytes. GFX0 is 0001:00:00.0, GFX1 is 0000:03:00.0 and GFX2 is 0000:05:00.0; the
  // integrated GPU at 0000:00:02.0 gets no entry.
  EXPECT_EQ(staticReport, (Entries{{"GFX0_device-id", "df6f"},
                                   {"GFX0_model", "Widget B"},
                                   {"GFX0_revision-id", "e1000000"},
                                   {"GFX1_device-id", "df67"},
                                   {"GFX1_model", "Widget A"},
                                   {"GFX1_revision-id", "c7000000"},
                                   {"GFX2_device-id", "862b"},
                                   {"GFX2_model", "Widget N"},
                                   {"GFX2_revision-id", "a1000000"}}));
  // The suspended GPU (GFX0) has no ROM version: only its driver knows it.
  const Entries expectedFirmware =
      Type1() ? Entries{{"GFX0_ATY_EFIVersionROMB", "ROMB01"},
                        {"GFX1_ATY_EFIVersionROMB", "ROMB03"},
                        {"GFX2_ATY_EFIVersionROMB", "ROMB05"}}
              : Entries{{"GFX1_ATY_ROM#", "113-03"}, {"GFX2_ATY_ROM#", "95.04.65.00.13"}};
  EXPECT_EQ(firmware, expectedFirmware);
  // Both boards report the two ROM versions. Type1 adds two entries for each of the three GPUs, so
  // with the log entry the report has 9 entries there and 3 on Type2.
  Entries expectedDynamic = {{"GFX1_ATY_ROM#", "113-03"}, {"GFX2_ATY_ROM#", "95.04.65.00.13"}};
  if (Type1()) {
    expectedDynamic.insert({{"GFX0_ATY_EFIVersionB", "B01"},
                            {"GFX0_ATY_EFIVersionROMB", "ROMB01"},
                            {"GFX1_ATY_EFIVersionB", "B03"},
                            {"GFX1_ATY_EFIVersionROMB", "ROMB03"},
                            {"GFX2_ATY_EFIVersionB", "B05"},
                            {"GFX2_ATY_EFIVersionROMB", "ROMB05"}});
  }
  ASSERT_TRUE(dynamic.contains("GFX_RPR-log"));
  EXPECT_TRUE(dynamic.at("GFX_RPR-log").starts_with("v003v012 1 ")) << dynamic.at("GFX_RPR-log");
  // Only the beginning of the log entry is fixed, so it is checked by prefix above and taken out
  // here to compare the rest exactly.
  Entries dynamicGpus = dynamic;
  dynamicGpus.erase("GFX_RPR-log");
  EXPECT_EQ(dynamicGpus, expectedDynamic);
  EXPECT_EQ(ssid, 0x0203);  // the GPU offered last: 0001:00:00.0
  ASSERT_NE(boardId, nullptr);
  EXPECT_STREQ(boardId, Type1() ? "Kor-3F1C08A2B7D45E90" : "Kor-8C15D7B39E60F2A4");
  EXPECT_EQ(type, Type1() ? 1 : 2);
  // The old value was replaced during the calls above, yet the log entry still begins with it: the
  // log has to be read before the type is stored.
  EXPECT_EQ(nvram_.Get("GPUROM"), Type1() ? "Type1" : "Type2");
}

// Every property a GPU has, the new ones included, through the roster.
TEST_P(SleepingMachine, CollectorsAndPropertiesOpenNoWakingFile) {
  OpenLog log;
  std::vector<std::string> addresses;
  StatisticsDictionary collected = StatisticsDictionaryCreate();
  GPURosterRef roster = GPURosterOpen();
  ASSERT_NE(roster, nullptr);
  GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
    addresses.push_back(GPURosterGPUGetAddress(gpu));
    for (auto* collector :
         {get_gpu_DevID, get_gpu_RevID, get_gpu_model, get_gpu_EFIVersionB, get_gpu_EFIVersionROMB,
          get_gpu_EFIATYROM, get_gpu_EFIVersionROMBL, get_gpu_EFIVersionFW}) {
      collector(gpu, collected);
    }
    // The values are dropped, as asking is the test. config and hwmon are names that Wakes
    // refuses, so a property lookup that simply opened a file of that name would be caught.
    for (const char* name : {"power-state", "runtime-status", "driver", "rom-part-number",
                             "rom-build", "unique-id", "product-name", "product-number",
                             "serial-number", "vram-total", "config", "rom", "hwmon"}) {
      PropertyValueRelease(GPURosterGPUCopyProperty(gpu, 0, name));
    }
  });
  // Closed before the check so that anything opened while closing is in the log as well.
  GPURosterClose(roster);
  getRPR_logs(collected);
  ExpectNothingWoken(log);
  EXPECT_EQ(addresses, (std::vector<std::string>{"0000:00:02.0", "0000:03:00.0", "0000:05:00.0",
                                                 "0001:00:00.0"}));
  // Every collector answered for some GPU; the keys are the same for all.
  EXPECT_EQ(StatisticsDictionaryGetCount(collected), 9u);
  StatisticsDictionaryRelease(collected);
}

TEST_P(SleepingMachine, CaptureCopiesWithoutOpeningAWakingFile) {
  ScratchDir scratch;
  const std::string copy = scratch.Path("copy");
  MachineCaptureResult result;
  {
    OpenLog log;
    result = GPURosterCaptureMachine(copy);
    ExpectNothingWoken(log);
  }
  ASSERT_EQ(result.outcome, MachineCaptureOutcome::kCaptured);
  std::size_t boardFiles = 0;
  for (const auto& entry : result.entries) {
    if (IsBoardFile(entry)) {
      ++boardFiles;
      continue;
    }
    EXPECT_FALSE(Wakes(entry.path)) << entry.path;
  }
  EXPECT_GT(boardFiles, 0u);
  const Entries original = TakeEntries(getGPUFirmwareList());
  setenv("KESTREL_FSROOT", copy.c_str(), 1);
  EXPECT_EQ(TakeEntries(getGPUFirmwareList()), original);
}

// The C library is loaded as its callers load it, with its own copy of the
// platform: only inotify sees what it opens.
TEST_P(SleepingMachine, TheCEntryPointsOpenNoWakingFile) {
  // RTLD_LOCAL keeps the library's symbols from being used to resolve those of libraries loaded
  // later, and RTLD_NOW makes an unresolved function fail here instead of at its first call.
  void* library = dlopen(KESTREL_C_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto symbol = [&](const char* name) {
    void* found = dlsym(library, name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  };
  using Make = kestrel_status (*)(kestrel_report**);
  // dlsym returns an untyped pointer, so the compiler cannot check these casts: each signature has
  // to be kept in step with kestrel/c.h by hand.
  const auto freeReport =
      reinterpret_cast<void (*)(kestrel_report*)>(symbol("kestrel_report_free"));
  const auto count =
      reinterpret_cast<size_t (*)(const kestrel_report*)>(symbol("kestrel_report_count"));
  std::vector<std::size_t> counts;
  for (const char* name : {"kestrel_static_report", "kestrel_firmware_list",
                           "kestrel_dynamic_report", "kestrel_update_log"}) {
    kestrel_report* report = nullptr;
    EXPECT_EQ(reinterpret_cast<Make>(symbol(name))(&report), KESTREL_OK) << name;
    // Read before the report is freed, and compared only after the watch has been checked.
    counts.push_back(count(report));
    freeReport(report);
  }
  char* id = nullptr;
  EXPECT_EQ(reinterpret_cast<kestrel_status (*)(char**)>(symbol("kestrel_board_id"))(&id),
            KESTREL_OK);
  // The caller owns the identifier and gives it back through the library's own function, not
  // through free.
  reinterpret_cast<void (*)(void*)>(symbol("kestrel_free"))(id);
  EXPECT_EQ(reinterpret_cast<std::int32_t (*)(bool)>(symbol("kestrel_config_type"))(false),
            Type1() ? 1 : 2);
  EXPECT_EQ(reinterpret_cast<std::int32_t (*)()>(symbol("kestrel_ssid"))(), 0x0203);
  kestrel_gpu_list* list = nullptr;
  EXPECT_EQ(reinterpret_cast<kestrel_status (*)(kestrel_gpu_list**)>(symbol("kestrel_gpus"))(&list),
            KESTREL_OK);
  // Four, not three: the list includes the integrated GPU, which the reports leave out.
  EXPECT_EQ(
      reinterpret_cast<size_t (*)(const kestrel_gpu_list*)>(symbol("kestrel_gpu_count"))(list), 4u);
  reinterpret_cast<void (*)(kestrel_gpu_list*)>(symbol("kestrel_gpu_list_free"))(list);
  ExpectNoWakingOpen();
  // In the order of the names above: three GPUs with three entries each make 9, then the firmware
  // list, then the dynamic report with its log entry, then the log entry alone.
  EXPECT_EQ(counts, (std::vector<std::size_t>{9, Type1() ? 3u : 2u, Type1() ? 9u : 3u, 1}));
  dlclose(library);
}

TEST_P(SleepingMachine, EveryProgramCommandRunsWithoutOpeningAWakingFile) {
  ScratchDir scratch;
  const std::vector<std::vector<std::string>> commands = {
      {"board"},
      {"static"},
      {"firmware"},
      {"dynamic", "--delete", "--this-host"},
      {"ssid"},
      {"gpus"},
      {"gpus", "--json"},
      {"gpus", "-s", "0001:00:00.0"},
      {"static", "-s", "0000:03:00.0"},
      {"firmware", "--index", "1"},
      {"facts", "-s", "05:00.0"},
      {"log"},
      {"doctor"},
      {"metrics"},
      {"metrics", "--output", scratch.Path("kestrel.prom")},
      {"capture", scratch.Path("copy")},
      {"board", "--record", "--this-host"}};
  for (const auto& command : commands) {
    const ProgramResult result = RunKestrel(command, ProgramEnvironment());
    EXPECT_EQ(result.exitCode, 0) << command.front() << ": " << result.err;
  }
  ExpectNoWakingOpen();
  const ProgramResult gpus = RunKestrel({"gpus"}, ProgramEnvironment());
  EXPECT_EQ(
      gpus.out,
      "INDEX  ADDRESS       BUS  DISCRETE  DEVICE  REVISION  MODEL     POWER             DRIVER  "
      "VENDOR\n"
      "GFX0   0001:00:00.0  00   true      6fdf    e1        Widget B  D3cold/suspended  nvidia  "
      "7a11\n"
      "GFX1   0000:03:00.0  03   true      67df    c7        Widget A  D0/active         amdgpu  "
      "7a11\n"
      "GFX2   0000:05:00.0  05   true      2b86    a1        Widget N  D0/active         nvidia  "
      "7a11\n"
      "-      0000:00:02.0  00   false     0002    01        Widget I  -                 -       "
      "7a11\n");
}

// Firmware nodes that lead back into device folders: the GPU's own
// (`of_node -> .`), another GPU's, and one reached through sys/bus/pci/devices;
// and a device-tree node that holds the device folders' never-read names.
// No entry point answers any of those as a node's, nor opens one: not the
// property lookups, not the reports, not capture in the process or in the
// program.
TEST(NoWakeRule, ANodeLeadingIntoADeviceFolderAnswersNothing) {
  FixtureTree tree;
  WakingMachine machine = BuildWakingMachine(tree, WakingBoard::kDmiType1);
  const std::string amdgpu = "sys/devices/pci0000:03/0000:03:00.0";
  const std::string awake = "sys/devices/pci0000:05/0000:05:00.0";
  const std::string asleep = "sys/devices/pci0001:00/0001:00:00.0";
  const std::string integrated = "sys/devices/pci0000:00/0000:00:02.0";
  const std::string node = "sys/firmware/devicetree/base/pci@0/display@2";
  const std::vector<std::pair<std::string, std::string>> links = {
      {amdgpu, "."},
      {awake, "../../pci0000:03/0000:03:00.0"},
      {asleep, "../../../bus/pci/devices/0000:05:00.0"},
      {integrated, "../../../firmware/devicetree/base/pci@0/display@2"}};
  for (const auto& [dir, target] : links) {
    tree.Remove(dir + "/of_node");
    tree.Symlink(dir + "/of_node", target);
  }
  for (const auto& file : WakingDeviceFiles()) {
    tree.WriteFile(node + "/" + file, "never");
    machine.waking.push_back(tree.Path(node + "/" + file));
  }
  tree.WriteFile(node + "/ATY,EFIVersionB", "node");
  OpenWatch waking(machine.waking);
  ASSERT_TRUE(waking.ok());

  ScratchDir scratch;
  OpenLog log;
  const auto nodeProperty = [](const char* name) {
    std::vector<std::string> answers;
    GPURosterRef roster = GPURosterOpen();
    GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
      const PropertyValue value = GPURosterGPUCopyProperty(gpu, 0, name);
      answers.push_back(value == nullptr ? "-" : std::to_string(PropertyValueGetLength(value)));
      PropertyValueRelease(value);
    });
    GPURosterClose(roster);
    return answers;
  };
  // The integrated GPU first, then 0000:03, 0000:05 and 0001:00.
  EXPECT_EQ(nodeProperty("ATY,EFIVersionB"), (std::vector<std::string>{"4", "-", "-", "-"}));
  for (const auto& file : WakingDeviceFiles()) {
    EXPECT_EQ(nodeProperty(file.c_str()), (std::vector<std::string>{"-", "-", "-", "-"})) << file;
  }
  EXPECT_EQ(TakeEntries(getGPUFirmwareList()), Entries{});
  const MachineCaptureResult captured = GPURosterCaptureMachine(scratch.Path("copy"));
  EXPECT_EQ(captured.outcome, MachineCaptureOutcome::kCaptured);
  for (const auto& entry : captured.entries) {
    if (!IsBoardFile(entry)) {
      EXPECT_FALSE(Wakes(entry.path)) << entry.path;
    }
  }
  for (const auto& path : log.paths()) EXPECT_FALSE(Wakes(path)) << path;

  const ProgramResult program =
      RunKestrel({"capture", scratch.Path("program-copy")}, {{"KESTREL_FSROOT", tree.root()}});
  EXPECT_EQ(program.exitCode, 0) << program.err;
  for (const auto& path : waking.Opened()) ADD_FAILURE() << "opened " << path;
}

// The watcher that other languages' tests run their bindings under.
TEST(NoWakeWatch, FailsACommandThatOpensAWakingFile) {
  // No KESTREL_FSROOT is set here: the watcher provides it to the command it runs, as the shell
  // command below relies on.
  const Environment environment = {{"PATH", "/usr/bin:/bin"}};
  const ProgramResult clean =
      RunProgram({KESTREL_NO_WAKE_WATCH, KESTREL_CLI, "firmware"}, environment);
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.out,
            "GFX0_ATY_EFIVersionROMB\tROMB01\nGFX1_ATY_EFIVersionROMB\tROMB03\n"
            "GFX2_ATY_EFIVersionROMB\tROMB05\n");
  const ProgramResult type2 =
      RunProgram({KESTREL_NO_WAKE_WATCH, "--type2", KESTREL_CLI, "firmware"}, environment);
  EXPECT_EQ(type2.exitCode, 0) << type2.err;
  EXPECT_NE(type2.err.find("information file read 1 times"), std::string::npos) << type2.err;
  // The single quotes of a shell are not needed: the variable is expanded by the sh that the
  // watcher starts, when the root is already known.
  const ProgramResult woken =
      RunProgram({KESTREL_NO_WAKE_WATCH, "sh", "-c",
                  "cat \"$KESTREL_FSROOT\"/sys/bus/pci/devices/0000:03:00.0/config /dev/null"},
                 environment);
  EXPECT_EQ(woken.exitCode, 1) << woken.err;
  EXPECT_NE(woken.err.find("opened "), std::string::npos) << woken.err;
  EXPECT_NE(woken.err.find("0000:03:00.0/config"), std::string::npos) << woken.err;
  // false itself exits with 1, but the watcher answers 2, which keeps a failed command apart from
  // a waking open (1). With no command to run it answers 3.
  EXPECT_EQ(RunProgram({KESTREL_NO_WAKE_WATCH, "false"}, environment).exitCode, 2);
  EXPECT_EQ(RunProgram({KESTREL_NO_WAKE_WATCH}, environment).exitCode, 3);
}

// A shipped sample copied with, as regular files, every file that wakes a
// GPU in each PCI device's folder (the sample's own board files kept), a
// hwmon folder, /dev/dri nodes, debugfs, and the information file of each
// NVIDIA GPU that sleeps under a driver before 590.44.01 (from that one on
// the file takes no power reference); the sample's own files are left as
// they are.
class SleepingSample : public ::testing::TestWithParam<std::string> {
 protected:
  SleepingSample() {
    fs::copy(std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + GetParam(), root_,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& entry : fs::directory_iterator(root_ + "/sys/bus/pci/devices")) {
      const fs::path dir = fs::canonical(entry.path());
      for (const auto& file : WakingDeviceFiles()) Waking(dir / file);
      Waking(dir / "hwmon/hwmon0/temp1_input");
      if (Asleep(dir) && !KeepsInformation()) {
        const fs::path information =
            fs::path(root_) / "proc/driver/nvidia/gpus" / entry.path().filename() / "information";
        if (fs::exists(information)) waking_.push_back(information);
      }
    }
    for (const char* node :
         {"dev/dri/card0", "dev/dri/renderD128", "sys/kernel/debug/dri/0/name"}) {
      Waking(fs::path(root_) / node);
    }
  }

  void Waking(const fs::path& file) {
    if (!fs::exists(file)) {
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "\x01";
    }
    waking_.push_back(file);
  }

  // Whether the sample's NVIDIA module is 590.44.01 or later.
  bool KeepsInformation() const {
    std::ifstream in(root_ + "/sys/module/nvidia/version");
    unsigned major = 0, minor = 0;
    char dot = 0;
    if (!(in >> major >> dot >> minor) || dot != '.') return false;
    return major > 590 || (major == 590 && minor >= 44);
  }

  // Asleep whatever the rule for the states between: suspended or past D0.
  static bool Asleep(const fs::path& dir) {
    const auto text = [&](const char* name) {
      std::ifstream in(dir / name);
      std::string word;
      in >> word;
      return word;
    };
    const std::string state = text("power_state");
    const std::string status = text("power/runtime_status");
    return status == "suspended" || state.starts_with("D3") || state == "D1" || state == "D2";
  }

  ScratchDir scratch_;
  const std::string root_ = scratch_.Path("machine");
  std::vector<fs::path> waking_;
  FakeNvram nvram_;
};

TEST_P(SleepingSample, EveryProgramCommandRunsWithoutOpeningAWakingFile) {
  std::vector<std::string> watched;
  for (const auto& path : waking_) watched.push_back(path.string());
  OpenWatch opens(watched);
  ASSERT_TRUE(opens.ok());
  const Environment environment = {
      {"KESTREL_FSROOT", root_}, {"PATH", FakeToolPath()}, {"FAKE_NVRAM_STATE", nvram_.Dir()}};
  const std::vector<std::vector<std::string>> commands = {
      {"board"}, {"static"}, {"firmware"},       {"dynamic", "--delete", "--this-host"},
      {"ssid"},  {"gpus"},   {"gpus", "--json"}, {"facts"},
      {"log"},   {"doctor"}, {"metrics"},        {"capture", scratch_.Path("copy")}};
  for (const auto& command : commands) {
    nvram_.Set("GPUROM", "v003v012");
    const ProgramResult result = RunKestrel(command, environment);
    EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1)
        << command.front() << ": " << result.err;
  }
  for (const auto& path : opens.Opened()) ADD_FAILURE() << GetParam() << ": opened " << path;
}

INSTANTIATE_TEST_SUITE_P(Shipped, SleepingSample, ::testing::ValuesIn(SampleMachineNames()),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : info.param) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

INSTANTIATE_TEST_SUITE_P(Boards, SleepingMachine,
                         ::testing::Values(WakingBoard::kDmiType1, WakingBoard::kDeviceTreeType2),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores here;
                           // without this function the two boards would appear as 0 and 1.
                           return info.param == WakingBoard::kDmiType1
                                      ? std::string("DmiType1")
                                      : std::string("DeviceTreeType2");
                         });

}  // namespace
}  // namespace kestrel::testing

namespace kestrel::testing {
namespace {

// From NVIDIA's driver 590.44.01 on, the sleeping GPU's information file is
// answered from what the driver keeps: every command reads it, shows its
// facts while the GPU sleeps, and still opens nothing that wakes a GPU.
TEST(KeptNvidiaInformation, TheSleepingGpusFactsShowWithoutOpeningAWakingFile) {
  FixtureTree tree;
  const WakingMachine machine =
      BuildWakingMachine(tree, WakingBoard::kDeviceTreeType2, NvidiaModule::kFrom590);
  OpenWatch waking(machine.waking);
  OpenWatch asleep(machine.asleepInformation);
  ASSERT_TRUE(waking.ok() && asleep.ok());
  ScratchDir scratch;
  const Environment environment = {{"KESTREL_FSROOT", tree.root()}, {"PATH", FakeToolPath()}};
  for (const std::vector<std::string>& command : {std::vector<std::string>{"static"},
                                                  {"firmware"},
                                                  {"gpus"},
                                                  {"facts"},
                                                  {"doctor"},
                                                  {"metrics"},
                                                  {"capture", scratch.Path("copy")}}) {
    const ProgramResult result = RunKestrel(command, environment);
    EXPECT_EQ(result.exitCode, 0) << command.front() << ": " << result.err;
  }
  const ProgramResult gpus = RunKestrel({"gpus", "--json", "-s", "0001:00:00.0"}, environment);
  EXPECT_THAT(gpus.out, ::testing::HasSubstr("\"rom_version\": \"95.04.65.00.1d\", "));
  EXPECT_THAT(gpus.out, ::testing::HasSubstr(
                            "\"unique_id\": \"GPU-3f9a1c2e-7b40-4d58-9e61-a2c4f08d1b73\", "));
  EXPECT_THAT(gpus.out, ::testing::HasSubstr("\"driver_version\": \"590.44.01\", "));
  EXPECT_THAT(gpus.out, ::testing::HasSubstr("\"awake\": false"));
  for (const auto& path : waking.Opened()) ADD_FAILURE() << "opened " << path;
  EXPECT_GT(asleep.Opens(), 0) << "the sleeping GPU's kept information file was not read";
  EXPECT_TRUE(std::filesystem::exists(scratch.Path("copy") + "/sys/module/nvidia/version"));
  EXPECT_TRUE(std::filesystem::exists(scratch.Path("copy") +
                                      "/proc/driver/nvidia/gpus/0001:00:00.0/information"));
}

}  // namespace
}  // namespace kestrel::testing
