// SPDX-License-Identifier: MIT
// The dynamic report on the type 1 sample machine while the variable listing
// is in trouble: a listing that listed whole has its values logged, then both
// variables deleted; one cut short deletes nothing, whatever reached the log.

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "process_checks.h"
#include "scoped_root.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSampleMachine = KESTREL_SOURCE_DIR "/examples/machines/type1-two-gpus";

struct ListingCondition {
  const char* name;
  std::string gpurom;          // GPUROM's value before the report
  std::string other;           // a third variable's, listed between the two; none when empty
  const char* mode = nullptr;  // how the fake tool behaves
  bool noTool = false;         // PATH holds grep, and no `nvram`
  bool whole = true;           // the listing listed: both variables are deleted
  std::string logged;          // the variables' part of the log
};

void PrintTo(const ListingCondition& c, std::ostream* os) { *os << c.name; }

// A folder that holds grep alone.
std::string FolderWithGrepOnly(const std::string& parent) {
  const fs::path folder = fs::path(parent) / "grep-only";
  fs::create_directory(folder);
  for (const char* grep : {"/usr/bin/grep", "/bin/grep"}) {
    if (fs::exists(grep)) {
      fs::create_symlink(grep, folder / "grep");
      break;
    }
  }
  return folder.string();
}

class ListingConditions : public ::testing::TestWithParam<ListingCondition> {
 protected:
  void TearDown() override { unsetenv(fake_nvram::kModeVariable); }

  ScopedFsRoot root_{kSampleMachine};
  FakeNvram nvram_;
};

TEST_P(ListingConditions, VariablesGoOnlyAfterAWholeListing) {
  const ListingCondition& c = GetParam();
  nvram_.Set("GPUROM", c.gpurom);
  nvram_.Set("PSFU_STATUS", "1");
  if (!c.other.empty()) nvram_.Set("OTHER", c.other);
  if (c.mode != nullptr) setenv(fake_nvram::kModeVariable, c.mode, 1);
  if (c.noTool) setenv("PATH", FolderWithGrepOnly(nvram_.Dir()).c_str(), 1);

  StatisticsDictionary report = gpustatistics_get_dynamic_statistics();
  const char* log = StatisticsDictionaryGetValue(report, "GFX_RPR-log");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(std::string(log).substr(0, c.logged.size()), c.logged);
  EXPECT_EQ(StatisticsDictionaryGetCount(report), 7u);  // three firmware entries per GPU, the log
  StatisticsDictionaryRelease(report);

  std::vector<std::vector<std::string>> deletions;
  for (const auto& argv : nvram_.Invocations()) {
    if (argv.size() > 1 && argv[1] == "-d") deletions.push_back(argv);
  }
  if (c.whole) {
    EXPECT_EQ(deletions, (std::vector<std::vector<std::string>>{{"nvram", "-d", "GPUROM"},
                                                                {"nvram", "-d", "PSFU_STATUS"}}));
    EXPECT_EQ(nvram_.Get("GPUROM"), std::nullopt);
  } else {
    EXPECT_EQ(deletions, (std::vector<std::vector<std::string>>{}));
    EXPECT_EQ(nvram_.Get("GPUROM"), c.gpurom);
    EXPECT_EQ(nvram_.Get("PSFU_STATUS"), "1");
  }
  EXPECT_TRUE(NoChildLeft());
}

const std::string kOverAPiece(300, 'v');

INSTANTIATE_TEST_SUITE_P(
    Listing, ListingConditions,
    ::testing::Values(ListingCondition{"Calm", "Type1", "", nullptr, false, true, "Type1 1 "},
                      // grep would call the listing binary and print none of its lines.
                      ListingCondition{"ZeroByteInAnotherVariable", "Type1", std::string("a\0b", 3),
                                       nullptr, false, true, "Type1 1 "},
                      ListingCondition{"ZeroByteInTheValue", std::string("Ty\0pe1", 6), "", nullptr,
                                       false, false, "Ty 1 "},
                      ListingCondition{"ValueLongerThanAPiece", kOverAPiece, "", nullptr, false,
                                       false, kOverAPiece.substr(0, 248) + " 1 "},
                      ListingCondition{"ListerFails", "Type1", "", "fail", false, false, ""},
                      ListingCondition{"ListerCrashes", "Type1", "", "crash", false, false, ""},
                      ListingCondition{"ListerMissing", "Type1", "", nullptr, true, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::testing
