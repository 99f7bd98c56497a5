// SPDX-License-Identifier: MIT
// The real getRPR_logs with a fixture script at the update tool's fixed path.
// The script appears there only inside a private mount namespace, on a tmpfs
// over /usr/libexec, so the host's /usr/libexec is never written to. The test
// binary runs its inner test again inside that namespace.

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "process/command_deadline.h"
#include "process_checks.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

// Names the file where the inner run leaves the log; set only for that run.
constexpr const char* kResultVariable = "KESTREL_TEST_UPDATE_LOG_RESULT";
constexpr const char* kMountUpdateToolFolder = "mount -t tmpfs kestrel-test /usr/libexec";

bool PrivateMountsAvailable() {
  std::string probe = "unshare --mount --propagation private sh -c '" +
                      std::string(kMountUpdateToolFolder) + "' >/dev/null 2>&1";
  return fs::is_directory("/usr/libexec") && std::system(probe.c_str()) == 0;
}

// Runs `test` of this program inside a private mount namespace in which the
// file `script` is the update tool; false when the namespace run failed.
bool RunWithUpdateTool(const std::string& script, const std::string& test) {
  const std::string inner = "unshare --mount --propagation private sh -c '" +
                            std::string(kMountUpdateToolFolder) +
                            " && cp \"$1\" /usr/libexec/RomPatchRunner && exec \"$2\" "
                            "--gtest_filter=" +
                            test + " --gtest_also_run_disabled_tests' sh '" + script + "' '" +
                            fs::read_symlink("/proc/self/exe").string() + "'";
  return std::system(inner.c_str()) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GetRprLogsEndToEnd, GathersVariablesAndTheUpdateToolsReport) {
  if (!PrivateMountsAvailable()) {
    GTEST_SKIP() << "this machine allows no private mount namespace (unshare --mount) "
                    "with a tmpfs over /usr/libexec";
  }
  FakeNvram nvram;
  nvram.Set("GPUROM", "Type2");
  nvram.Set("PSFU_STATUS", "1");
  const std::string script = nvram.Dir() + "/update-tool";
  std::ofstream(script) << "#!/bin/sh\necho \"report $*\"\necho warning >&2\n";
  fs::permissions(script, fs::perms::owner_all);
  const std::string result = nvram.Dir() + "/log";
  const bool hostHasTool = fs::exists("/usr/libexec/RomPatchRunner");

  setenv(kResultVariable, result.c_str(), 1);
  const bool ran = RunWithUpdateTool(script, "GetRprLogsEndToEnd.DISABLED_InsideTheNamespace");
  unsetenv(kResultVariable);
  ASSERT_TRUE(ran);

  EXPECT_EQ(ReadFile(result), "Type2 1 report -R\nwarning\n");
  EXPECT_EQ(nvram.Invocations(),
            (std::vector<std::vector<std::string>>{{"nvram", "-p"}, {"nvram", "-p"}}));
  EXPECT_EQ(nvram.Get("GPUROM"), "Type2");
  EXPECT_EQ(fs::exists("/usr/libexec/RomPatchRunner"), hostHasTool)
      << "the fixture reached the host";
}

// Runs only inside the namespace made above, which asks for it by name.
TEST(GetRprLogsEndToEnd, DISABLED_InsideTheNamespace) {
  const char* result = std::getenv(kResultVariable);
  if (result == nullptr) GTEST_SKIP() << "runs only inside GathersVariablesAndTheUpdateToolsReport";
  StatisticsDictionary dictionary = StatisticsDictionaryCreate();
  getRPR_logs(dictionary);
  const char* log = StatisticsDictionaryGetValue(dictionary, "GFX_RPR-log");
  ASSERT_NE(log, nullptr);
  std::ofstream(result, std::ios::binary) << log;
  StatisticsDictionaryRelease(dictionary);
  EXPECT_TRUE(NoChildLeft());
}

// True when the process `pid` has ended (reaped, or a zombie waiting for it).
bool ProcessEnded(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  return line.substr(line.rfind(')') + 2, 1) == "Z";
}

constexpr const char* kHungResultVariable = "KESTREL_TEST_HUNG_TOOL_RESULT";
constexpr int kShortDeadlineMilliseconds = 500;

struct HungTool {
  const char* name;
  const char* script;  // writes the pid of what it leaves running to "$PIDFILE"
};

void PrintTo(const HungTool& c, std::ostream* os) { *os << c.name; }

class HungUpdateTool : public ::testing::TestWithParam<HungTool> {};

// The dynamic report on the sample machine goes on past a tool that hangs.
TEST_P(HungUpdateTool, DynamicReportReturnsWithEveryEntryAndNothingLeftRunning) {
  if (!PrivateMountsAvailable()) {
    GTEST_SKIP() << "this machine allows no private mount namespace (unshare --mount) "
                    "with a tmpfs over /usr/libexec";
  }
  FakeNvram nvram;
  nvram.Set("GPUROM", "Type1");
  nvram.Set("PSFU_STATUS", "1");
  const std::string pidFile = nvram.Dir() + "/left-running";
  const std::string script = nvram.Dir() + "/update-tool";
  std::ofstream(script) << "#!/bin/sh\nPIDFILE='" << pidFile << "'\n" << GetParam().script;
  fs::permissions(script, fs::perms::owner_all);
  const std::string result = nvram.Dir() + "/result";
  setenv(kHungResultVariable, result.c_str(), 1);
  setenv("KESTREL_FSROOT", KESTREL_SOURCE_DIR "/examples/machines/type1-two-gpus", 1);
  const bool ran = RunWithUpdateTool(script, "HungUpdateTool.DISABLED_InsideTheNamespace");
  unsetenv("KESTREL_FSROOT");
  unsetenv(kHungResultVariable);
  ASSERT_TRUE(ran);

  std::ifstream in(result, std::ios::binary);
  long milliseconds = 0;
  std::size_t entries = 0;
  in >> milliseconds >> entries;
  in.get();
  const std::string log(std::istreambuf_iterator<char>(in), {});
  EXPECT_LT(milliseconds, kShortDeadlineMilliseconds + 5000);
  EXPECT_EQ(entries, 7u);  // three firmware entries per GPU, and the log
  EXPECT_EQ(log, "Type1 1 started\n");
  EXPECT_EQ(nvram.Get("GPUROM"), std::nullopt);
  EXPECT_TRUE(ProcessEnded(ReadFile(pidFile).substr(0, ReadFile(pidFile).find('\n'))))
      << "the tool's process still runs";
}

INSTANTIATE_TEST_SUITE_P(
    UpdateTool, HungUpdateTool,
    ::testing::Values(HungTool{"NeverEnds", "echo started\necho $$ >\"$PIDFILE\"\nsleep 1000\n"},
                      HungTool{"BackgroundsAChildHoldingItsOutput",
                               "echo started\nsleep 1000 &\necho $! >\"$PIDFILE\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HungUpdateTool, DISABLED_InsideTheNamespace) {
  const char* result = std::getenv(kHungResultVariable);
  if (result == nullptr) GTEST_SKIP() << "runs only inside the HungUpdateTool cases";
  SetCommandDeadline(std::chrono::milliseconds(kShortDeadlineMilliseconds));
  const auto start = std::chrono::steady_clock::now();
  StatisticsDictionary dictionary = gpustatistics_get_dynamic_statistics();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  const char* log = StatisticsDictionaryGetValue(dictionary, "GFX_RPR-log");
  std::ofstream(result, std::ios::binary)
      << took.count() << " " << StatisticsDictionaryGetCount(dictionary) << "\n"
      << (log != nullptr ? log : "");
  StatisticsDictionaryRelease(dictionary);
  EXPECT_TRUE(NoChildLeft());
}

}  // namespace
}  // namespace kestrel::testing
