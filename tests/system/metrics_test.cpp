// SPDX-License-Identifier: MIT
// `kestrel metrics` as a fleet uses it: the series on the samples, checked by
// Prometheus's own linter, written atomically, and served by a real node
// exporter's textfile collector.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kestrel/version.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture_tree.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// These are absolute paths, so the tests that need the tools can ask access() whether they are
// there and skip when they are not.
constexpr const char* kPromtool = "/usr/bin/promtool";
constexpr const char* kNodeExporter = "/usr/bin/prometheus-node-exporter";
constexpr const char* kCurl = "/usr/bin/curl";

std::string Sample(const std::string& name) {
  return std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + name;
}

// The command name is put in front, so `arguments` holds options only. PATH has just the system
// folders here, without the fake tools of the other tests.
ProgramResult Metrics(const std::string& root, std::vector<std::string> arguments = {}) {
  arguments.insert(arguments.begin(), "metrics");
  return RunKestrel(arguments, {{"KESTREL_FSROOT", root}, {"PATH", "/usr/bin:/bin"}});
}

// The whole exposition is pinned, down to the order of families and labels. A family without a
// sample still has its HELP and TYPE lines, and a label without a value is written as an empty
// string rather than left out. The ROM series carries "113-HX58-0105-A" where the firmware series
// has "113-HX58-0105": they report different texts of the same GPU.
TEST(Metrics, InfoSeriesOnTheTypeOneSample) {
  const ProgramResult result = Metrics(Sample("type1-two-gpus"));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(
      result.out,
      "# HELP kestrel_build_info The release of the kestrel program that wrote these series.\n"
      "# TYPE kestrel_build_info gauge\n"
      "kestrel_build_info{version=\"" KESTREL_VERSION_STRING
      "\"} 1\n"
      "# HELP kestrel_board_info The board identifier and its configuration type (0: not a known "
      "board).\n"
      "# TYPE kestrel_board_info gauge\n"
      "kestrel_board_info{board_id=\"Kor-3F1C08A2B7D45E90\",config_type=\"1\"} 1\n"
      "# HELP kestrel_gpu_info A discrete GPU: report index, PCI address, device id, revision, "
      "model, kernel driver, physical slot, NUMA node, IOMMU group, vendor id and unique id.\n"
      "# TYPE kestrel_gpu_info gauge\n"
      "kestrel_gpu_info{index=\"GFX0\",address=\"0000:01:00.0\",device_id=\"5c20\",revision="
      "\"c7\",model=\"Harrier X580\",driver=\"\",numa_node=\"\",iommu_group=\"\",slot=\"\","
      "vendor=\"7c1a\",unique_id=\"\"} 1\n"
      "kestrel_gpu_info{index=\"GFX1\",address=\"0000:03:00.0\",device_id=\"5c21\",revision="
      "\"c1\",model=\"Harrier X580 Pro\",driver=\"\",numa_node=\"\",iommu_group=\"\",slot="
      "\"\",vendor=\"7c1a\",unique_id=\"\"} 1\n"
      "# HELP kestrel_gpu_vram_bytes The video memory of a discrete GPU in bytes, where its driver "
      "publishes it without waking the GPU (amdgpu); no series elsewhere.\n"
      "# TYPE kestrel_gpu_vram_bytes gauge\n"
      "# HELP kestrel_gpu_rom_info The video ROM of a discrete GPU, whatever the board: its "
      "version, part number and build, each empty where not published; no series when none is.\n"
      "# TYPE kestrel_gpu_rom_info gauge\n"
      "kestrel_gpu_rom_info{index=\"GFX0\",address=\"0000:01:00.0\",vendor=\"7c1a\",device="
      "\"5c20\",version=\"113-HX58-0105-A\",part_number=\"113-HX58-0105-A\",build=\"\"} 1\n"
      "kestrel_gpu_rom_info{index=\"GFX1\",address=\"0000:03:00.0\",vendor=\"7c1a\",device="
      "\"5c21\",version=\"113-HX58P-0203-A\",part_number=\"113-HX58P-0203-A\",build=\"\"} 1\n"
      "# HELP kestrel_gpu_firmware_info A firmware version of a discrete GPU, as the firmware "
      "list reports it, with the ROM's part number and build where the driver publishes them.\n"
      "# TYPE kestrel_gpu_firmware_info gauge\n"
      "kestrel_gpu_firmware_info{index=\"GFX0\",address=\"0000:01:00.0\",property=\"ATY,"
      "EFIVersionROMB\",version=\"113-HX58-0105\",part_number=\"113-HX58-0105-A\",build=\"\"} 1\n"
      "kestrel_gpu_firmware_info{index=\"GFX1\",address=\"0000:03:00.0\",property=\"ATY,"
      "EFIVersionROMB\",version=\"113-HX58P-0203\",part_number=\"113-HX58P-0203-A\",build=\"\"} "
      "1\n"
      "# HELP kestrel_gpu_firmware_component_info A firmware component's version of a discrete "
      "GPU, as its driver keeps it.\n"
      "# TYPE kestrel_gpu_firmware_component_info gauge\n"
      "# HELP kestrel_gpu_power_state The PCI power state of a discrete GPU (D0 .. D3cold), read "
      "without waking it.\n"
      "# TYPE kestrel_gpu_power_state gauge\n"
      "# HELP kestrel_gpu_runtime_suspended 1 when a discrete GPU is asleep (suspended, "
      "suspending, resuming, error or a D state but D0), 0 when awake; no series when not "
      "known.\n"
      "# TYPE kestrel_gpu_runtime_suspended gauge\n"
      "# HELP kestrel_gpu_fact_unavailable A fact of a discrete GPU that could not be read, with "
      "the error.\n"
      "# TYPE kestrel_gpu_fact_unavailable gauge\n"
      "# HELP kestrel_discrete_gpus The number of discrete GPUs.\n"
      "# TYPE kestrel_discrete_gpus gauge\n"
      "kestrel_discrete_gpus 2\n");
}

TEST(Metrics, UnknownBoardStillShowsTheBoardAndItsGpus) {
  const ProgramResult result = Metrics(Sample("unknown-board"));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(
      result.out,
      HasSubstr("\nkestrel_board_info{board_id=\"Sample-Board-X1\",config_type=\"0\"} 1\n"));
  // The leading line feed ties the pattern to the start of a line, so the name inside a HELP or
  // TYPE comment cannot match.
  EXPECT_THAT(result.out, HasSubstr("\nkestrel_discrete_gpus 1\n"));
  // The brace matters too: the family's comments are printed even when it has no series, so its
  // bare name would be found.
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("\nkestrel_gpu_firmware_info{")));
}

// A tree whose model and firmware texts need every escape of the format and
// hold control bytes: ESC, BEL, a C1 control in UTF-8 (U+009B, a terminal's
// CSI) and a byte of no valid UTF-8.
class EscapingTree : public ::testing::Test {
 protected:
  EscapingTree() {
    PciAttributes gpu;
    // The text covers a backslash, quotes, a line feed and the control bytes. A hex escape in a
    // C++ literal takes in each hex digit that follows it, so the space after \x9B keeps the "e"
    // of "end" out of the escape. The added NUL ends the string as in a device tree.
    gpu.ofNode["model"] = std::string("a\\b \"q\"\nnext \xFF\x1B[2J\x07 \xC2\x9B end") + '\0';
    gpu.ofNode["ATY,Rom#"] = std::string("v\"1\\\n") + '\0';
    tree_.AddPciDevice("0000:01:00.0", gpu);
    tree_.SetDmiBoardName("Kor-8C15D7B39E60F2A4");  // type 2 lists "ATY,Rom#"
  }
  FixtureTree tree_;
};

// Whether `text` holds a control byte other than the line feeds that end
// its lines, or a C1 control in UTF-8.
bool HoldsAControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and then 0xFF would compare as -1 and pass for a control byte
    // below 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    // Zero stands in after the last byte, so the lookahead stays inside the text and a final 0xC2
    // does not count as a C1 control.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // C1 controls are U+0080 to U+009F, in UTF-8 the byte 0xC2 followed by 0x80 to 0x9F. 0xC2 0x9B
    // is therefore found, while 0xC2 0xA0, a no-break space, is not. A tab counts as a control
    // here.
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F ||
        (byte == 0xC2 && next >= 0x80 && next <= 0x9F)) {
      return true;
    }
  }
  return false;
}

// A label holds the value as the text commands print it, its backslashes and
// quotes escaped once more as the format requires; no control byte is left.
TEST_F(EscapingTree, LabelValuesAreTheTextCommandsEscapesEscapedForTheFormat) {
  const ProgramResult result = Metrics(tree_.root());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(HoldsAControl(result.out)) << result.out;
  // There are two stages. The text stage turns the one backslash of the model into two, the line
  // feed into \n and the byte 0xFF into \xff, but leaves quotes alone. The label stage then
  // doubles each backslash and escapes the quotes, so the single backslash ends up as four and the
  // line feed as \\n.
  EXPECT_THAT(result.out,
              HasSubstr(R"(,model="a\\\\b \"q\"\\nnext \\xff\\x1b[2J\\x07 \\xc2\\x9b end",)"));
  // The value is v, a quote, 1, a backslash and a line feed. The text stage gives three
  // backslashes and an n after the 1, and the label stage doubles them to six. The final line feed
  // is in an ordinary literal because a raw one would keep \n as two characters.
  EXPECT_THAT(result.out, HasSubstr(R"(,property="ATY,Rom#",version="v\"1\\\\\\n",part_number="",)"
                                    R"(build=""} 1)"
                                    "\n"));
  // `static` prints the result of the first stage alone, which shows that the label is built on
  // the same text.
  const ProgramResult text = RunKestrel({"static"}, {{"KESTREL_FSROOT", tree_.root()}});
  EXPECT_THAT(text.out, HasSubstr("GFX0_model\t"
                                  R"(a\\b "q"\nnext \xff\x1b[2J\x07 \xc2\x9b end)"
                                  "\n"));
}

// The lines of an exposition that are not comments.
std::vector<std::string> SeriesLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // HELP and TYPE lines start with #, so what remains is one line for each series.
    if (!line.starts_with("#")) lines.push_back(line);
  }
  return lines;
}

// A type 2 board with three GPUs as their drivers publish them: an amdgpu one
// awake with its ROM's part number and build, unique id and video memory, an
// NVIDIA one asleep, and one with no driver that is suspending and has no
// power state file.
class DriverTree : public ::testing::Test {
 protected:
  // The devices are added out of address order on purpose of the indexes expected below:
  // 0000:01:00.0 is GFX0 and 0000:03:00.0 is GFX1, although the latter is added first.
  DriverTree() {
    tree_.SetDmiBoardName("Kor-8C15D7B39E60F2A4");  // type 2 lists "ATY,Rom#"
    PciAttributes amdgpu;
    // The other two GPUs keep the fixture's default vendor, which the test below expects as 7a11.
    amdgpu.vendor = 0x7c1a;
    amdgpu.vbiosVersion = "113-D71407-102";
    AddDriverFiles(tree_, tree_.AddPciDevice("0000:03:00.0", amdgpu), "amdgpu",
                   {{"vbios_build", "00172044"},
                    {"unique_id", "5e3a9c07d1b48f26"},
                    {"mem_info_vram_total", "17163091968"},
                    {"board_info", "type : cem"},
                    {"power_state", "D0"},
                    {"power/runtime_status", "active"}});
    AddDriverFiles(tree_, tree_.AddPciDevice("0000:01:00.0"), "nvidia",
                   {{"power_state", "D3cold"}, {"power/runtime_status", "suspended"}});
    // An empty driver name stands for no driver, and the series then has driver="". Only the
    // runtime status is given, so this GPU can have no power state series.
    AddDriverFiles(tree_, tree_.AddPciDevice("0000:05:00.0"), "",
                   {{"power/runtime_status", "suspending"}});
  }
  FixtureTree tree_;
};

TEST_F(DriverTree, PowerStateRuntimeSuspendedDriverAndRomLabels) {
  const ProgramResult result = Metrics(tree_.root());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // None of the three GPUs sets a device id, revision or model, so they share the fixture's
  // defaults.
  const std::string ids = "device_id=\"3c4d\",revision=\"01\",model=\"\"";
  const std::string place = ",numa_node=\"\",iommu_group=\"\",slot=\"\"";
  // Comparing the whole list pins the order, families first and then GPUs by index, and also shows
  // what is absent. Only GFX1 has ROM, memory and firmware series. GFX2 has no power state series,
  // yet "suspending" alone makes its runtime_suspended 1.
  EXPECT_EQ(
      SeriesLines(result.out),
      (std::vector<std::string>{
          "kestrel_build_info{version=\"" KESTREL_VERSION_STRING "\"} 1",
          "kestrel_board_info{board_id=\"Kor-8C15D7B39E60F2A4\",config_type=\"2\"} 1",
          "kestrel_gpu_info{index=\"GFX0\",address=\"0000:01:00.0\"," + ids + ",driver=\"nvidia\"" +
              place + ",vendor=\"7a11\",unique_id=\"\"} 1",
          "kestrel_gpu_info{index=\"GFX1\",address=\"0000:03:00.0\"," + ids + ",driver=\"amdgpu\"" +
              place + ",vendor=\"7c1a\",unique_id=\"5e3a9c07d1b48f26\"} 1",
          "kestrel_gpu_info{index=\"GFX2\",address=\"0000:05:00.0\"," + ids + ",driver=\"\"" +
              place + ",vendor=\"7a11\",unique_id=\"\"} 1",
          "kestrel_gpu_vram_bytes{index=\"GFX1\",address=\"0000:03:00.0\"} 17163091968",
          "kestrel_gpu_rom_info{index=\"GFX1\",address=\"0000:03:00.0\",vendor=\"7c1a\","
          "device=\"3c4d\",version=\"113-D71407-102\",part_number=\"113-D71407-102\","
          "build=\"00172044\"} 1",
          "kestrel_gpu_firmware_info{index=\"GFX1\",address=\"0000:03:00.0\",property=\"ATY,Rom#\","
          "version=\"113-D71407-102\",part_number=\"113-D71407-102\",build=\"00172044\"} 1",
          "kestrel_gpu_power_state{index=\"GFX0\",address=\"0000:01:00.0\",state=\"D3cold\"} 1",
          "kestrel_gpu_power_state{index=\"GFX1\",address=\"0000:03:00.0\",state=\"D0\"} 1",
          "kestrel_gpu_runtime_suspended{index=\"GFX0\",address=\"0000:01:00.0\"} 1",
          "kestrel_gpu_runtime_suspended{index=\"GFX1\",address=\"0000:03:00.0\"} 0",
          "kestrel_gpu_runtime_suspended{index=\"GFX2\",address=\"0000:05:00.0\"} 1",
          "kestrel_discrete_gpus 3",
      }));
}

// The series of one family, in the order written.
std::vector<std::string> FamilyLines(const std::string& text, const std::string& family) {
  std::vector<std::string> lines;
  for (auto& line : SeriesLines(text)) {
    // The character after the name keeps out a family whose longer name begins with the same text.
    // The space is for a series without labels, such as kestrel_discrete_gpus.
    if (line.starts_with(family + "{") || line.starts_with(family + " ")) {
      // Moving is allowed because the loop runs over a temporary vector that nothing else uses.
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// The ROM, video memory and GPU series come from the listing: the board's
// configuration type, which decides what the firmware list names, and a board
// without a known identity change none of them.
TEST_F(DriverTree, RomAndMemorySeriesWhateverTheBoard) {
  // This is taken while the tree still has the type 2 board of the fixture, before the loop
  // renames it.
  const std::string standard = Metrics(tree_.root()).out;
  // The tree must yield a ROM series to begin with, or the comparisons below could pass on two
  // empty lists.
  ASSERT_EQ(FamilyLines(standard, "kestrel_gpu_rom_info").size(), 1u) << standard;
  const char* const boards[] = {
      "Kor-3F1C08A2B7D45E90",  // type 1: its firmware list names the node's EFI version only
      "Kor-C27A95E18B04D6F3",  // type 3
      "Sample-Board-X1",       // no board of the table
      "",                      // no board identity
  };
  for (const auto* board : boards) {
    SCOPED_TRACE(board);
    tree_.SetDmiBoardName(board);
    const ProgramResult result = Metrics(tree_.root());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    for (const auto* family : {"kestrel_gpu_info", "kestrel_gpu_rom_info", "kestrel_gpu_vram_bytes",
                               "kestrel_discrete_gpus"}) {
      EXPECT_EQ(FamilyLines(result.out, family), FamilyLines(standard, family)) << family;
    }
    // The firmware family does depend on the board. Type 2 is the one that lists "ATY,Rom#" for
    // this tree, so under each of these four names the family is empty although the ROM series
    // stays.
    EXPECT_EQ(FamilyLines(result.out, "kestrel_gpu_firmware_info"), std::vector<std::string>{});
  }
}

// `promtool check metrics` on what the command prints for `root`.
ProgramResult Promtool(const std::string& root) {
  // With `sh -c`, the argument after the script becomes $0, here the program's path, so it needs
  // no quoting inside the script. The exit status of a pipeline is that of its last command, which
  // is promtool.
  return RunProgram({"/bin/sh", "-c",
                     "\"$0\" metrics | " + std::string(kPromtool) + " check metrics", KESTREL_CLI},
                    {{"KESTREL_FSROOT", root}, {"PATH", "/usr/bin:/bin"}});
}

TEST_F(EscapingTree, PassesPromtool) {
  if (access(kPromtool, X_OK) != 0) GTEST_SKIP() << "promtool is missing (Debian's prometheus)";
  const ProgramResult result = Promtool(tree_.root());
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

TEST_F(DriverTree, PassesPromtool) {
  if (access(kPromtool, X_OK) != 0) GTEST_SKIP() << "promtool is missing (Debian's prometheus)";
  const ProgramResult result = Promtool(tree_.root());
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

TEST(Metrics, EverySampleMachinePassesPromtool) {
  if (access(kPromtool, X_OK) != 0) GTEST_SKIP() << "promtool is missing (Debian's prometheus)";
  // The folder itself is the list, so a newly added sample machine is checked without a change
  // here.
  for (const auto& sample :
       fs::directory_iterator(std::string(KESTREL_SOURCE_DIR) + "/examples/machines")) {
    const ProgramResult result = Promtool(sample.path());
    EXPECT_EQ(result.exitCode, 0) << sample.path() << ": " << result.out << result.err;
  }
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  // Only the last part of each path is kept. A set is used because directory_iterator gives its
  // entries in no particular order.
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(Metrics, OutputReplacesTheFileAtomically) {
  ScratchDir scratch;
  const std::string file = scratch.Path("kestrel.prom");
  // The temporary stream is closed at the end of the statement, so the old content is on disk
  // before the program runs.
  std::ofstream(file) << "stale\n";
  const ProgramResult written = Metrics(Sample("type2-two-gpus"), {"--output", file});
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(written.out, "");
  // Standard output of a second run is the reference, so the file must hold exactly what would
  // have been printed.
  EXPECT_EQ(ReadFileBytes(file), Metrics(Sample("type2-two-gpus")).out);
  // With one name left in the folder, a temporary file that was not renamed or removed would show
  // up here.
  EXPECT_EQ(Names(scratch.path()), (std::set<std::string>{"kestrel.prom"})) << "no temporary left";

  const std::string missing = scratch.Path("no/such/kestrel.prom");
  const ProgramResult failed = Metrics(Sample("type2-two-gpus"), {"--output", missing});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err,
            "kestrel: metrics: cannot write " + missing + ": No such file or directory\n");
  // The missing folders are not created on the way to the failure.
  EXPECT_FALSE(fs::exists(scratch.Path("no")));
}

bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for a final NUL, hence >= and not >. On Linux sun_path has 108 bytes, so a
  // path of 107 characters fits and one of 108 is refused. The zeroed address supplies the NUL.
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  // Binding is what creates the socket file; no one has to listen on it.
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);  // the socket file stays
  return bound;
}

// What stands at an --output path: the entry itself, never what it names.
struct Entry {
  // The defaults describe a path where nothing stands, which is what Look() returns when lstat
  // fails.
  bool exists = false;
  mode_t mode = 0;
  ino_t inode = 0;
  // The inode is compared as well, so an entry replaced by another of the same type and mode does
  // not count as unchanged.
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this function through the argument's namespace and uses it in failure messages.
// The mode is printed in octal, where file type and permissions can be read off.
void PrintTo(const Entry& entry, std::ostream* out) {
  if (!entry.exists) {
    *out << "nothing";
    return;
  }
  *out << "mode " << std::oct << entry.mode << std::dec << ", inode " << entry.inode;
}

Entry Look(const std::string& path) {
  struct stat st;
  // lstat looks at a symbolic link itself, where stat would report its target and miss a link that
  // had been replaced.
  if (lstat(path.c_str(), &st) != 0) return {};
  return {true, st.st_mode, st.st_ino};
}

// Each kind of entry is made in its own scratch folder, and the command is then pointed at it. A
// missing path or a regular file must end up with the full output, and any other kind must be
// refused by name and left as it was.
TEST(Metrics, OutputReplacesOnlyAMissingOrRegularFile) {
  const std::string expected = Metrics(Sample("type1-two-gpus")).out;
  const struct {
    const char* name;
    // Returns false when the entry cannot be made on this machine, which is reported as a skip and
    // not as a failure.
    std::function<bool(const std::string& path)> make;
    const char* refusal;  // null: written
    // The permission bits expected after writing: a new file gets 0644, and a file that had 0600
    // keeps it. Rows with a refusal do not use it.
    mode_t writtenMode;
  } targets[] = {
      {"missing", [](const std::string&) { return true; }, nullptr, 0644},
      {"regular file of mode 0600",
       [](const std::string& path) {
         std::ofstream(path) << "old\n";
         // A mode other than the 0644 of a new file is needed to show that replacing keeps the old
         // permissions.
         return chmod(path.c_str(), 0600) == 0;
       },
       nullptr, 0600},
      {"symbolic link",
       [](const std::string& path) {
         std::ofstream(path + ".target") << "old\n";
         // The link's text is relative and so resolves inside the link's own folder, where the
         // target was just written.
         return symlink("kestrel.prom.target", path.c_str()) == 0;
       },
       "a symbolic link", 0},
      {"dangling symbolic link",
       [](const std::string& path) { return symlink("nowhere", path.c_str()) == 0; },
       "a symbolic link", 0},
      {"FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }, "a FIFO",
       0},
      {"device like /dev/null",
       [](const std::string& path) {
         // Character device 1, 3 is /dev/null on Linux. Creating it takes a privilege that
         // ordinary users lack.
         return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       "a device", 0},
      {"socket", MakeSocket, "a socket", 0},
      {"folder", [](const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }, "a folder",
       0},
  };
  std::string unmade;
  for (const auto& target : targets) {
    SCOPED_TRACE(target.name);
    ScratchDir scratch;
    const std::string path = scratch.Path("kestrel.prom");
    if (!target.make(path)) {
      // The name is noted and the loop goes on, so one kind that cannot be made does not hide the
      // results of the others.
      unmade += std::string(" ") + target.name;
      continue;
    }
    // The entry and the folder's names have to be recorded before the command runs, as they are
    // the reference for what may change.
    const Entry before = Look(path);
    const std::set<std::string> names = Names(scratch.path());
    const ProgramResult result = Metrics(Sample("type1-two-gpus"), {"--output", path});
    EXPECT_EQ(result.out, "");
    if (target.refusal == nullptr) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(ReadFileBytes(path), expected);
      // st_mode holds the file type along with the permissions, so this also shows that the result
      // is a regular file.
      EXPECT_EQ(Look(path).mode, S_IFREG | target.writtenMode);
    } else {
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.err, "kestrel: metrics: cannot write " + path + ": " + target.refusal +
                                " is there, and only a regular file is replaced\n");
      EXPECT_EQ(Look(path), before) << "the entry is left as it was";
    }
    // The missing path starts with no names and must end with one, hence the minimum of 1.
    // Elsewhere the count stays the same, for example two for the symbolic link and its target.
    EXPECT_EQ(Names(scratch.path()).size(), std::max<std::size_t>(names.size(), 1))
        << "no temporary left";
    // Only the row of the link with an existing target has such a file. Writing through the link
    // would have changed its content.
    if (fs::exists(path + ".target")) {
      EXPECT_EQ(ReadFileBytes(path + ".target"), "old\n") << "the link's target is untouched";
    }
  }
  // Skipping comes last, after each kind that could be made has been checked. A failed expectation
  // from the loop still makes the test fail.
  if (!unmade.empty()) GTEST_SKIP() << "could not make:" << unmade << " (mknod needs root)";
}

TEST(Metrics, OutputDashIsStandardOutput) {
  ScratchDir scratch;
  // The command runs inside the scratch folder, because a file literally named - would be created
  // in the working directory. $0 is the program and $1 the folder.
  const ProgramResult result = RunProgram(
      {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" metrics --output -", KESTREL_CLI, scratch.path()},
      {{"KESTREL_FSROOT", Sample("type1-two-gpus")}, {"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, Metrics(Sample("type1-two-gpus")).out);
  EXPECT_TRUE(Names(scratch.path()).empty()) << "no file named -";
}

// The port is left at zero, which asks the kernel to pick a free one, and getsockname tells which
// it chose. The socket is closed again because the exporter has to bind the port itself. Zero is
// returned when either call fails.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// A node exporter serving only its textfile collector, stopped when it goes.
class NodeExporter {
 public:
  NodeExporter(const std::string& textfiles, int port) {
    std::vector<std::string> arguments = {
        kNodeExporter,
        "--web.listen-address=127.0.0.1:" + std::to_string(port),
        "--collector.disable-defaults",
        "--collector.textfile",
        "--collector.textfile.directory=" + textfiles,
    };
    // argv points into the strings of `arguments`, so that vector must stay alive and unchanged
    // until posix_spawn has returned. The null pointer at the end is how the new program finds the
    // end of its arguments.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The exporter's log goes to standard error and would otherwise mix with the test's output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* environment[] = {nullptr};
    // posix_spawn returns an error number and leaves the process id unspecified on failure.
    // Setting it back to -1 keeps the destructor and started() correct.
    if (posix_spawn(&pid_, kNodeExporter, &actions, nullptr, argv.data(), environment) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~NodeExporter() {
    // This check is essential: kill() with 0 signals the caller's whole process group, and with -1
    // each process it is permitted to signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting reaps the child and makes sure it is gone before the caller removes the folder it
    // was serving.
    waitpid(pid_, &status, 0);
  }
  // True once the process exists, which does not yet mean that it listens. Scrape() waits for
  // that.
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A sample's value as a number in its shortest form: a writer may print
// 17163091968 as 1.7163091968e+10.
std::string ValueText(const std::string& text) {
  // strtod skips leading spaces, which matters because Series() passes the text right after the
  // closing brace.
  const double value = std::strtod(text.c_str(), nullptr);
  char out[32];
  // to_chars writes no final NUL, so the string ends at the returned pointer. Without a format
  // argument it gives the shortest text that reads back as the same double, so both spellings of a
  // value come out alike.
  return std::string(out, std::to_chars(out, out + sizeof out, value).ptr);
}

// The metric lines of an exposition, each with its labels in name order and
// its value in one form, so that two writers of the same series compare equal.
std::set<std::string> Series(const std::string& text, const std::string& prefix) {
  std::set<std::string> series;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The prefix drops the comment lines, which start with #, and the exporter's own metrics.
    if (!line.starts_with(prefix)) continue;
    // The last brace is searched from the end because a label value may hold a closing brace
    // itself.
    const std::size_t open = line.find('{'), close = line.rfind('}');
    if (open == std::string::npos) {
      const std::size_t space = line.find(' ');
      series.insert(line.substr(0, space) + " " + ValueText(line.substr(space + 1)));
      continue;
    }
    std::set<std::string> labels;
    std::istringstream pairs(line.substr(open + 1, close - open - 1));
    // Splitting at quotes gives name and value in turn: index="GFX0",address="0000:01:00.0" is
    // read as index=, GFX0, ,address= and 0000:01:00.0. This needs values without a quote inside,
    // which holds for the tree used here.
    for (std::string pair; std::getline(pairs, pair, '"');) {
      std::string value;
      std::getline(pairs, value, '"');
      // From the second label on, the name starts with the separating comma. Dropping it makes a
      // label look the same wherever it stood.
      labels.insert((pair.starts_with(",") ? pair.substr(1) : pair) + value);
    }
    std::string sorted = line.substr(0, open) + "{";
    // The set hands the labels back in sorted order, so index="GFX1",address="0000:03:00.0"
    // becomes address=0000:03:00.0;index=GFX1; for either writer.
    for (const auto& label : labels) sorted += label + ";";
    series.insert(sorted + "} " + ValueText(line.substr(close + 1)));
  }
  return series;
}

bool NodeExporterMissing() { return access(kNodeExporter, X_OK) != 0 || access(kCurl, X_OK) != 0; }
constexpr const char* kNodeExporterMissing =
    "prometheus-node-exporter or curl is missing (Debian's packages of those names)";

// What a node exporter serving the folder `textfiles` answers; exit status 0
// when it answered.
ProgramResult Scrape(const std::string& textfiles) {
  const int port = FreeLoopbackPort();
  if (port == 0) return {};
  // The exporter lives until this function returns, so it is stopped on each way out, and the
  // caller's folder outlasts it.
  NodeExporter exporter(textfiles, port);
  if (!exporter.started()) return {};
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/metrics";
  ProgramResult fetched;
  for (int attempt = 0; attempt < 100; ++attempt) {  // up to 10 s for it to listen
    // -f turns an HTTP error into a non-zero exit status, so only a served page ends the loop. A
    // refused connection also fails and leads to another attempt.
    fetched = RunProgram({kCurl, "-sf", "--max-time", "2", url}, {});
    if (fetched.exitCode == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return fetched;
}

TEST_F(DriverTree, ANodeExporterServesEverySeries) {
  if (NodeExporterMissing()) GTEST_SKIP() << kNodeExporterMissing;
  ScratchDir textfiles;
  const ProgramResult written = Metrics(tree_.root(), {"--output", textfiles.Path("kestrel.prom")});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  const ProgramResult fetched = Scrape(textfiles.path());
  ASSERT_EQ(fetched.exitCode, 0) << "the node exporter did not answer";
  const auto expected = Series(ReadFileBytes(textfiles.Path("kestrel.prom")), "kestrel_");
  // The parts are 1 build, 1 board, 3 GPU, 1 memory, 1 ROM, 1 firmware, 2 power state, 3 suspended
  // and 1 count. As a set would merge equal lines, the number also shows that all of them differ.
  EXPECT_EQ(expected.size(), 14u);  // kestrel_build_info besides the tree's 13
  // The exporter may reorder labels and print numbers in another form, so both sides go through
  // Series() before they are compared.
  EXPECT_EQ(Series(fetched.out, "kestrel_"), expected) << fetched.out;
}

// The alert rules tell a missing or unparsable kestrel.prom by the series a
// real node exporter serves: node_textfile_scrape_error always, and
// node_textfile_mtime_seconds with the file's path only for a file it read.
TEST_F(DriverTree, ANodeExporterTellsWhetherItServesTheFile) {
  if (NodeExporterMissing()) GTEST_SKIP() << kNodeExporterMissing;
  const struct {
    const char* name;
    // The three meanings are told apart in the loop below: a null pointer runs the command, an
    // empty text writes nothing, and other text is written as it is.
    const char* content;  // null: written by `kestrel metrics`; empty: no file
    const char* error;    // node_textfile_scrape_error's value
    bool timed;           // a node_textfile_mtime_seconds for kestrel.prom
  } cases[] = {
      {"written", nullptr, "0", true},
      {"missing", "", "0", false},
      {"unparsable", "kestrel_gpu_info{index= 1\n", "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir textfiles;
    const std::string file = textfiles.Path("kestrel.prom");
    // A valid second file is present in each case. Its mtime series, expected below, shows that
    // the collector was reading the folder even when kestrel.prom is missing or broken.
    std::ofstream(textfiles.Path("other.prom")) << "other_total 1\n";
    if (c.content == nullptr) {
      ASSERT_EQ(Metrics(tree_.root(), {"--output", file}).exitCode, 0);
    } else if (*c.content != '\0') {
      std::ofstream(file) << c.content;
    }
    const ProgramResult fetched = Scrape(textfiles.path());
    ASSERT_EQ(fetched.exitCode, 0) << "the node exporter did not answer";
    EXPECT_THAT(fetched.out,
                HasSubstr("\nnode_textfile_scrape_error " + std::string(c.error) + "\n"));
    EXPECT_THAT(fetched.out, HasSubstr("node_textfile_mtime_seconds{file=\"" +
                                       textfiles.Path("other.prom") + "\"}"));
    // The presence of the series is compared with `timed`, so one expectation covers both
    // directions. The full path with its closing quote and brace keeps another file's series from
    // matching.
    EXPECT_EQ(
        fetched.out.find("node_textfile_mtime_seconds{file=\"" + file + "\"}") != std::string::npos,
        c.timed)
        << fetched.out;
  }
}

}  // namespace
}  // namespace kestrel::testing
