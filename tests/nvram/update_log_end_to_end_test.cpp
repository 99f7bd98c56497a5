// The real getRPR_logs with a fixture script at the update tool's fixed path.
// The script appears there only inside a private mount namespace, on a tmpfs
// over /usr/libexec, so the host's /usr/libexec is never written to. The test
// binary runs its inner test again inside that namespace.

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_nvram.h"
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

  const std::string inner = std::string(kResultVariable) + "='" + result +
                            "' unshare --mount --propagation private sh -c '" +
                            kMountUpdateToolFolder +
                            " && cp \"$1\" /usr/libexec/RomPatchRunner && exec \"$2\" "
                            "--gtest_filter=GetRprLogsEndToEnd.DISABLED_InsideTheNamespace "
                            "--gtest_also_run_disabled_tests' sh '" +
                            script + "' '" + fs::read_symlink("/proc/self/exe").string() + "'";
  ASSERT_EQ(std::system(inner.c_str()), 0) << inner;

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

}  // namespace
}  // namespace kestrel::testing
