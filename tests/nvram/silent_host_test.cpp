// SPDX-License-Identifier: MIT
// What the tools and the shell say on standard error never reaches the
// host's: here the host's standard error is a file, which every call that
// runs a command must leave empty, also where `nvram` is missing or fails.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <kestrel/kestrel.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "fake_nvram.h"
#include "process_checks.h"
#include "scoped_root.h"

namespace kestrel::testing {
namespace {

constexpr const char* kSampleMachine = KESTREL_SOURCE_DIR "/examples/machines/type1-two-gpus";

// Descriptor 2 goes to `file` while this lives.
class StandardErrorToFile {
 public:
  explicit StandardErrorToFile(const std::string& file) : saved_(dup(STDERR_FILENO)) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StandardErrorToFile() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  StandardErrorToFile(const StandardErrorToFile&) = delete;
  StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

 private:
  int saved_;
};

struct Tool {
  const char* name;
  FakeNvram::Tool tool;
  const char* mode;  // how the fake tool behaves, or null
};

void PrintTo(const Tool& c, std::ostream* os) { *os << c.name; }

class SilentHost : public ::testing::TestWithParam<Tool> {
 protected:
  void SetUp() override {
    if (GetParam().mode != nullptr) setenv(fake_nvram::kModeVariable, GetParam().mode, 1);
  }
  void TearDown() override { unsetenv(fake_nvram::kModeVariable); }

 private:
  ScopedFsRoot root_{kSampleMachine};
};

TEST_P(SilentHost, NoCommandWritesToTheHostsStandardError) {
  FakeNvram nvram(GetParam().tool);
  const std::string file = nvram.Dir() + "/stderr";
  {
    const StandardErrorToFile redirected(file);
    StatisticsDictionary log = StatisticsDictionaryCreate();
    getRPR_logs(log);
    StatisticsDictionaryRelease(log);
    StatisticsDictionaryRelease(gpustatistics_get_dynamic_statistics());
    nvram_delete();
    nvram_setstring("Type2");
    nvram_setfromto(1, 2);
    ValidConfig(1);
  }
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
  EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(Tools, SilentHost,
                         // Missing: the shell says that neither `nvram` nor `grep` is found.
                         // Complaining: the tool says it has no variable to delete, and the shell
                         // that a listing died of a signal.
                         ::testing::Values(Tool{"Missing", FakeNvram::Tool::kNone, nullptr},
                                           Tool{"Complaining", FakeNvram::Tool::kFake, nullptr},
                                           Tool{"Crashing", FakeNvram::Tool::kFake, "crash"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::testing
