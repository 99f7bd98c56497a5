// SPDX-License-Identifier: MIT
#include "nvram/update_log.h"

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "process/command_deadline.h"
#include "process_checks.h"

namespace kestrel::testing {
namespace {

using Argv = std::vector<std::string>;

TEST(UpdateLogSources, AreTheFixedCommandLinesAndPatterns) {
  EXPECT_EQ(ListingCommandLine(kUpdateLogSources.variables[0]),
            "exec 4>&1; lister=$({ { nvram -p 3>&- 4>&-; echo $? >&3; } | "
            "grep -a GPUROM >&4 3>&- 4>&-; } 3>&1); echo \"$lister $?\"");
  EXPECT_STREQ(kUpdateLogSources.variables[0].pattern, "(.*)GPUROM(\\s+)(.*)");
  EXPECT_EQ(ListingCommandLine(kUpdateLogSources.variables[1]),
            "exec 4>&1; lister=$({ { nvram -p 3>&- 4>&-; echo $? >&3; } | "
            "grep -a PSFU_STATUS >&4 3>&- 4>&-; } 3>&1); echo \"$lister $?\"");
  EXPECT_STREQ(kUpdateLogSources.variables[1].pattern, "(.*)PSFU_STATUS(\\s+)(.*)");
  EXPECT_STREQ(kUpdateLogSources.updateReportLine, "/usr/libexec/RomPatchRunner -R 2>&1");
  EXPECT_STREQ(kUpdateLogKey, "GFX_RPR-log");
}

struct DictionaryDeleter {
  void operator()(StatisticsDictionaryObject* dictionary) const {
    StatisticsDictionaryRelease(dictionary);
  }
};
using Dictionary = std::unique_ptr<StatisticsDictionaryObject, DictionaryDeleter>;

std::optional<std::string> LogOf(StatisticsDictionary dictionary) {
  const char* log = StatisticsDictionaryGetValue(dictionary, kUpdateLogKey);
  return log ? std::optional<std::string>(log) : std::nullopt;
}

// Runs the gathering code on test listers and report lines that print given
// bytes, with the production patterns and grep. A fake tool store keeps
// `nvram` away from the host.
class UpdateLogGathering : public ::testing::Test {
 protected:
  // A command that prints exactly `bytes`.
  std::string Printing(const std::string& bytes) {
    std::string file = nvram_.Dir() + "/output" + std::to_string(++files_);
    std::ofstream(file, std::ios::binary) << bytes;
    return "cat " + file;
  }

  // The log gathered from the two listers and the report line, or nullopt
  // without entry.
  std::optional<std::string> Gather(const std::string& gpurom, const std::string& psfuStatus,
                                    const std::string& report) {
    Dictionary dictionary(StatisticsDictionaryCreate());
    GatherUpdateLog(SourcesOf(gpurom, psfuStatus, report), dictionary.get());
    EXPECT_EQ(StatisticsDictionaryGetCount(dictionary.get()), 1u);
    EXPECT_TRUE(NoChildLeft());
    return LogOf(dictionary.get());
  }

  // The log gathered from what the two listers and the report line print.
  std::optional<std::string> GatherPrinted(const std::string& gpurom, const std::string& psfuStatus,
                                           const std::string& report) {
    return Gather(Printing(gpurom), Printing(psfuStatus), Printing(report));
  }

  UpdateLogSources SourcesOf(const std::string& gpurom, const std::string& psfuStatus,
                             const std::string& report) {
    lines_ = {gpurom, psfuStatus, report};
    UpdateLogSources sources = kUpdateLogSources;
    sources.variables[0].lister = lines_[0].c_str();
    sources.variables[1].lister = lines_[1].c_str();
    sources.updateReportLine = lines_[2].c_str();
    return sources;
  }

  FakeNvram nvram_;

 private:
  int files_ = 0;
  std::vector<std::string> lines_;
};

struct PieceCase {
  const char* name;
  std::string piece;
  std::string adds;
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class UpdateLogPiece : public UpdateLogGathering,
                       public ::testing::WithParamInterface<PieceCase> {};

TEST_P(UpdateLogPiece, AddsGroupThreeAndASpaceWhenThePatternIsFound) {
  EXPECT_EQ(GatherPrinted(GetParam().piece, "", ""), GetParam().adds);
}

INSTANTIATE_TEST_SUITE_P(
    GpuromListing, UpdateLogPiece,
    ::testing::Values(
        PieceCase{"Tab", "GPUROM\tType1\n", "Type1 "},
        PieceCase{"CarriageReturnLineFeed", "GPUROM\tType1\r\n", "Type1 "},
        PieceCase{"EmptyValue", "GPUROM\t\n", " "},
        PieceCase{"LeadingWhitespaceDroppedTrailingKept", "GPUROM \t Type1  \n", "Type1   "},
        PieceCase{"TextBeforeTheName", "XGPUROM\tabc\n", "abc "},
        PieceCase{"NameNotFollowedByWhitespace", "GPUROMX\tabc\n", ""},
        PieceCase{"LaterNameWithoutWhitespace", "GPUROM\tabc GPUROMdef\n", "abc GPUROMdef "},
        PieceCase{"LastNameFollowedByWhitespaceSplits", "GPUROM\tvGPUROM 7\n", "7 "},
        PieceCase{"CarriageReturnEndsTheValue", "GPUROM\ta\rb\n", "a "},
        PieceCase{"ZeroByteCutsThePiece", std::string("GPUROM\tab\0cd\n", 13), "ab "},
        PieceCase{"LastLineWithoutLineFeed", "GPUROM\tlast", "last "},
        PieceCase{"CaseMatters", "gpurom\tType1\n", ""}),
    [](const ::testing::TestParamInfo<PieceCase>& info) { return info.param.name; });

TEST_F(UpdateLogGathering, LongLineArrivesAsTwoPiecesAndOnlyTheFirstMatches) {
  std::string value;
  for (int i = 0; i < 300; ++i) value += static_cast<char>('a' + i % 26);
  EXPECT_EQ(GatherPrinted("GPUROM\t" + value + "\n", "", ""), value.substr(0, 248) + " ");
}

TEST_F(UpdateLogGathering, ValuesInListingOrderThenPsfuStatusThenTheReport) {
  EXPECT_EQ(
      GatherPrinted("GPUROM\tfirst\nGPUROM\tsecond\n", "PSFU_STATUS\t1\n", "line one\nline two\n"),
      "first second 1 line one\nline two\n");
  EXPECT_EQ(GatherPrinted("GPUROM\tType2\n", "PSFU_STATUS\t1\n", ""), "Type2 1 ");
}

// Each listing is searched with its own pattern only.
TEST_F(UpdateLogGathering, EachListingUsesItsOwnPattern) {
  EXPECT_EQ(GatherPrinted("PSFU_STATUS\t1\n", "GPUROM\tType2\n", ""), "");
  EXPECT_EQ(GatherPrinted("GPUROM\tType2\nPSFU_STATUS\t1\n", "", ""), "Type2 ");
}

TEST_F(UpdateLogGathering, ReportGoesInUnchanged) {
  const std::string longLine = std::string(600, 'r') + "\n";
  EXPECT_EQ(GatherPrinted("", "", "first\n" + longLine + "last"), "first\n" + longLine + "last");
  EXPECT_EQ(GatherPrinted("", "", std::string("ab\0cd\nef\n", 9)), "abef\n");
  EXPECT_EQ(GatherPrinted("", "", "GPUROM\tType1\n\r\n"), "GPUROM\tType1\n\r\n");
}

TEST_F(UpdateLogGathering, EntryIsEmptyWhenNothingIsPrinted) {
  EXPECT_EQ(GatherPrinted("", "", ""), "");
  EXPECT_EQ(Gather("true", "exit 3", "false"), "");
}

// Commands that cannot start or that fail add only what reached the pipe; the
// following commands still run.
TEST_F(UpdateLogGathering, FailingCommandsDoNotStopTheOthers) {
  EXPECT_EQ(Gather("/nonexistent/lister 2>/dev/null", Printing("PSFU_STATUS\t1\n"),
                   "echo report; echo failed >&2; exit 2"),
            "1 report\n");
  EXPECT_EQ(
      Gather(Printing("GPUROM\tType1\n") + "; exit 1", "exit 1", "echo failed >&2; exit 2 2>&1"),
      "Type1 ");
  EXPECT_EQ(Gather("true", "true", "sh -c 'echo failed >&2; exit 2' 2>&1"), "failed\n");
}

// The same commands print, until no pipe can be made for them. (The first
// gathering also lets the sanitizers, which need descriptors on their first
// checks, set up.)
TEST_F(UpdateLogGathering, EntryIsSetWhenNoCommandCanStart) {
  UpdateLogSources sources = SourcesOf(Printing("GPUROM\tType1\n"), "true", "echo report");
  Dictionary dictionary(StatisticsDictionaryCreate());
  GatherUpdateLog(sources, dictionary.get());
  EXPECT_EQ(LogOf(dictionary.get()), "Type1 report\n");
  const std::size_t descriptors = OpenDescriptorCount();
  {
    DescriptorsExhausted exhausted;
    EXPECT_FALSE(GatherUpdateLog(sources, dictionary.get()));
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(LogOf(dictionary.get()), "");
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(UpdateLogGathering, ReplacesAnEarlierEntryAndKeepsTheOthers) {
  Dictionary dictionary(StatisticsDictionaryCreate());
  StatisticsDictionarySetValue(dictionary.get(), StringValueCreate(kUpdateLogKey),
                               StringValueCreate("old log"));
  StatisticsDictionarySetValue(dictionary.get(), StringValueCreate("GFX0_ATY_ROM#"),
                               StringValueCreate("113-C1234"));
  GatherUpdateLog(SourcesOf("true", "true", "echo new"), dictionary.get());
  EXPECT_EQ(LogOf(dictionary.get()), "new\n");
  EXPECT_STREQ(StatisticsDictionaryGetValue(dictionary.get(), "GFX0_ATY_ROM#"), "113-C1234");
  EXPECT_EQ(StatisticsDictionaryGetCount(dictionary.get()), 2u);
}

// The production lines against the fake tool: the values come from the store,
// which is only read. The update tool is absent from this machine, so only
// the variables' part of the log is known.
TEST_F(UpdateLogGathering, GetRprLogsReadsTheVariablesThroughTheTool) {
  nvram_.Set("GPUROM", "Type2");
  nvram_.Set("PSFU_STATUS", "1");
  nvram_.Set("OTHER", "value");
  Dictionary dictionary(StatisticsDictionaryCreate());
  getRPR_logs(dictionary.get());
  EXPECT_EQ(LogOf(dictionary.get()).value_or("").substr(0, 8), "Type2 1 ");
  EXPECT_EQ(nvram_.Invocations(), (std::vector<Argv>{{"nvram", "-p"}, {"nvram", "-p"}}));
  EXPECT_EQ(nvram_.Get("GPUROM"), "Type2");
  EXPECT_EQ(nvram_.Get("PSFU_STATUS"), "1");
  EXPECT_TRUE(NoChildLeft());
}

TEST(GetRprLogs, SetsTheEntryWithoutTheTool) {
  FakeNvram nvram(FakeNvram::Tool::kNone);
  Dictionary dictionary(StatisticsDictionaryCreate());
  getRPR_logs(dictionary.get());
  EXPECT_NE(LogOf(dictionary.get()), std::nullopt);
  EXPECT_EQ(nvram.Invocations(), std::vector<Argv>{});
  EXPECT_TRUE(NoChildLeft());
}

// Whether the listings were read whole decides whether the variables may go.
// grep holds the line it found until it ends, and it is stopped with the
// lister: nothing reaches the log, and nothing may be deleted.
TEST_F(UpdateLogGathering, ListingCutShortByTheDeadlineIsReported) {
  SetCommandDeadline(std::chrono::milliseconds(200));
  const UpdateLogSources sources =
      SourcesOf("printf 'GPUROM\\tType1\\n'; sleep 100", "true", "echo report");
  Dictionary dictionary(StatisticsDictionaryCreate());
  const bool complete = GatherUpdateLog(sources, dictionary.get());
  SetCommandDeadline(kCommandDeadline);
  EXPECT_FALSE(complete);
  // The listing used up the gathering's deadline: the report has none left.
  EXPECT_EQ(LogOf(dictionary.get()), "");
  EXPECT_TRUE(NoChildLeft());
}

// What a listing's output says, as the shell line prints it: grep's lines,
// then "<lister's status> <grep's status>".
struct OutputCase {
  const char* name;
  std::string output;
  bool readWhole;  // to its end and within its cap
  std::string lines;
  std::string statuses;
  bool whole;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class ListingOutputs : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ListingOutputs, WholeOnlyWhenTheListerSucceededAndGrepListed) {
  const OutputCase& c = GetParam();
  const ListingOutput split = SplitListing(c.output);
  EXPECT_EQ(split.lines, c.lines);
  EXPECT_EQ(split.statuses, c.statuses);
  EXPECT_EQ(ListedWhole(CommandRun{true, c.readWhole}, split), c.whole);
  EXPECT_FALSE(ListedWhole(CommandRun{false, false}, split));
}

const std::string kLongestLine = "GPUROM\t" + std::string(247, 'v') + "\n";

INSTANTIATE_TEST_SUITE_P(
    Statuses, ListingOutputs,
    ::testing::Values(
        OutputCase{"Found", "GPUROM\tType1\n0 0\n", true, "GPUROM\tType1\n", "0 0", true},
        OutputCase{"FoundNothing", "0 1\n", true, "", "0 1", true},
        OutputCase{"ListerFailed", "GPUROM\tType1\n2 0\n", true, "GPUROM\tType1\n", "2 0", false},
        OutputCase{"ListerKilledBySegv", "139 1\n", true, "", "139 1", false},
        OutputCase{"ListerMissing", "127 1\n", true, "", "127 1", false},
        OutputCase{"GrepError", "0 2\n", true, "", "0 2", false},
        OutputCase{"GrepCannotRun", "0 126\n", true, "", "0 126", false},
        OutputCase{"GrepMissing", "141 127\n", true, "", "141 127", false},
        OutputCase{"ShellCouldNotFork", " 2\n", true, "", " 2", false},
        OutputCase{"NoStatusesLine", "GPUROM\tType1\n", true, "GPUROM\tType1\n", "", false},
        OutputCase{"Nothing", "", true, "", "", false},
        OutputCase{"StatusesWithoutLineFeed", "0 0", true, "0 0", "", false},
        OutputCase{"OverTheCap", "GPUROM\tType1\n0 0\n", false, "GPUROM\tType1\n", "0 0", false},
        OutputCase{"ZeroByteInALine", std::string("GPUROM\tTy\0pe1\n0 0\n", 18), true,
                   std::string("GPUROM\tTy\0pe1\n", 14), "0 0", false},
        OutputCase{"LineThatFillsAPiece", kLongestLine + "0 0\n", true, kLongestLine, "0 0", true},
        OutputCase{"LineLongerThanAPiece", "GPUROM\t" + std::string(248, 'v') + "\n0 0\n", true,
                   "GPUROM\t" + std::string(248, 'v') + "\n", "0 0", false}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

// The listers, through the shell line and the real grep: whole, or cut short.
struct ListerCase {
  const char* name;
  const char* lister;
  bool whole;
  std::string log;
};

void PrintTo(const ListerCase& c, std::ostream* os) { *os << c.name; }

class ListerConditions : public UpdateLogGathering,
                         public ::testing::WithParamInterface<ListerCase> {};

TEST_P(ListerConditions, ListWholeOnlyWhenTheListerSucceeds) {
  Dictionary dictionary(StatisticsDictionaryCreate());
  EXPECT_EQ(GatherUpdateLog(SourcesOf("true", GetParam().lister, "true"), dictionary.get()),
            GetParam().whole);
  EXPECT_EQ(LogOf(dictionary.get()).value_or("(none)").substr(0, 100), GetParam().log);
  EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Listers, ListerConditions,
    ::testing::Values(
        ListerCase{"Found", "echo 'PSFU_STATUS 1'", true, "1 "},
        ListerCase{"FoundNothing", "true", true, ""},
        ListerCase{"ZeroByteInAnotherLine", "printf 'A\\0B\\nPSFU_STATUS 1\\n'", true, "1 "},
        ListerCase{"ZeroByteInTheValuesLine", "printf 'PSFU_STATUS 1\\0x\\n'", false, "1 "},
        ListerCase{"ValueLongerThanAPiece", "printf 'PSFU_STATUS %0300d\\n' 7", false,
                   std::string(100, '0')},
        ListerCase{"ListerFails", "sh -c 'echo PSFU_STATUS 1; exit 2'", false, "1 "},
        ListerCase{"ListerKilledBySegv", "sh -c 'kill -SEGV $$'", false, ""},
        ListerCase{"ListerMissing", "nonexistent-lister", false, ""},
        ListerCase{"ShellKilled", "kill -9 $$", false, ""},
        ListerCase{"OverTheCap", "yes 'PSFU_STATUS 1' | head -c 2000000", false,
                   "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 "
                   "1 1 1 1 1 1 1 1 1 1 1 "}),
    [](const ::testing::TestParamInfo<ListerCase>& info) { return info.param.name; });

// Not a listing: the update report cut short or over its cap deletes nothing
// less, and its log keeps at most the cap.
TEST_F(UpdateLogGathering, ReportKeepsAtMostItsCap) {
  Dictionary dictionary(StatisticsDictionaryCreate());
  EXPECT_TRUE(GatherUpdateLog(SourcesOf("true", "true", "head -c 20000000 /dev/zero | tr '\\0' r"),
                              dictionary.get()));
  EXPECT_EQ(LogOf(dictionary.get()), std::string(kReportOutputCap, 'r'));
  SetCommandDeadline(std::chrono::milliseconds(200));
  EXPECT_TRUE(GatherUpdateLog(SourcesOf("true", "true", "sleep 100"), dictionary.get()));
  SetCommandDeadline(kCommandDeadline);
}

// The three commands share one deadline: once the first used it up, the
// others do not start.
TEST_F(UpdateLogGathering, OneDeadlineForTheWholeGathering) {
  const std::string ran = nvram_.Dir() + "/ran";
  SetCommandDeadline(std::chrono::milliseconds(200));
  Dictionary dictionary(StatisticsDictionaryCreate());
  const bool complete = GatherUpdateLog(
      SourcesOf("sleep 100", "touch " + ran, "touch " + ran + "; echo report"), dictionary.get());
  SetCommandDeadline(kCommandDeadline);
  EXPECT_FALSE(complete);
  EXPECT_FALSE(std::filesystem::exists(ran));
  EXPECT_EQ(LogOf(dictionary.get()), "");
  EXPECT_TRUE(NoChildLeft());
}

}  // namespace
}  // namespace kestrel::testing
