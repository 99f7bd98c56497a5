// SPDX-License-Identifier: MIT
// -s ADDRESS and --index N: one GPU out of gpus, static, firmware and facts.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "system_support.h"

namespace kestrel::testing {
namespace {

// GFX0 at 0000:01:00.0, GFX1 at 0000:03:00.0, an integrated GPU at 0000:00:02.0.
Environment TwoGpuSample() {
  return {{"KESTREL_FSROOT", std::string(KESTREL_SOURCE_DIR) + "/examples/machines/type1-two-gpus"},
          {"PATH", FakeToolPath()}};
}

// A last line without a line feed still counts, and an empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of `text` that hold `part`, each with its line feed; the first
// line too when `header` and any other is kept.
std::string LinesWith(const std::string& text, const std::string& part, bool header) {
  std::string kept;
  const auto lines = Lines(text);
  // With a header the search starts at the second line, so the titles are never taken for a match.
  for (std::size_t i = header ? 1 : 0; i < lines.size(); ++i) {
    // An empty part would be found in every line, so it is ruled out first: here it means that no
    // GPU is expected and nothing is kept.
    if (!part.empty() && lines[i].find(part) != std::string::npos) kept += lines[i] + "\n";
  }
  // When no row is kept the header goes as well, so a selection without a match is expected to
  // print nothing at all.
  return header && !kept.empty() ? lines.at(0) + "\n" + kept : kept;
}

// A table with each run of padding made one tab, since the widths follow the rows shown.
std::string Unpadded(const std::string& table) {
  std::string text;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Only two spaces or more count as padding, so "Harrier X580" keeps its single space while
    // "GFX1   0000:03:00.0" gets one tab. At the last character compare sees just one character,
    // which never equals two spaces, so it is copied.
    if (table.compare(i, 2, "  ") != 0) {
      text += table[i];
      continue;
    }
    text += '\t';
    while (i + 1 < table.size() && table[i + 1] == ' ') ++i;
  }
  return text;
}

struct Selection {
  std::vector<std::string> options;
  std::string index;    // the "GFXN" whose report entries are kept; "" for none
  std::string address;  // the GPU gpus keeps; "" for none
};

// An address may leave out the domain or leading zeros, and a value may be joined to its option.
// The last three are well formed but match no GPU of the sample, which is an empty answer and not
// an error.
const Selection kSelections[] = {
    {{"-s", "0000:03:00.0"}, "GFX1", "0000:03:00.0"},
    {{"-s", "03:00.0"}, "GFX1", "0000:03:00.0"},
    {{"-s", "0:3:0.0"}, "GFX1", "0000:03:00.0"},
    {{"-s0000:01:00.0"}, "GFX0", "0000:01:00.0"},
    {{"--index", "0"}, "GFX0", "0000:01:00.0"},
    {{"--index=1"}, "GFX1", "0000:03:00.0"},
    {{"-s", "00:02.0"}, "", "0000:00:02.0"},  // no index: in gpus, not in the reports
    {{"-s", "07:00.0"}, "", ""},
    {{"-s", "0001:03:00.0"}, "", ""},
    {{"--index", "7"}, "", ""},
};

std::string Where(const std::string& command, const Selection& selection) {
  std::string where = command;
  for (const auto& option : selection.options) where += " " + option;
  return where;
}

// The options are taken by value, so putting the command in front leaves the caller's table as it
// was.
std::vector<std::string> Arguments(const std::string& command, std::vector<std::string> options) {
  options.insert(options.begin(), command);
  return options;
}

TEST(Selection, KeepsTheChosenGpuOfEachTextCommand) {
  for (const char* command : {"gpus", "static", "firmware"}) {
    // The unfiltered output is the yardstick: a selection may only leave lines out, never change
    // those it keeps.
    const std::string whole = RunKestrel({command}, TwoGpuSample()).out;
    const bool listing = std::string(command) == "gpus";
    for (const auto& selection : kSelections) {
      const ProgramResult result =
          RunKestrel(Arguments(command, selection.options), TwoGpuSample());
      EXPECT_EQ(result.exitCode, 0) << Where(command, selection) << ": " << result.err;
      EXPECT_EQ(result.err, "") << Where(command, selection);
      if (listing) {
        EXPECT_EQ(Unpadded(result.out), Unpadded(LinesWith(whole, selection.address, true)))
            << Where(command, selection);
      } else {
        // The integrated GPU has no index, so its prefix is empty and the reports must print
        // nothing, although gpus does list it.
        const std::string prefix = selection.index.empty() ? "" : selection.index + "_";
        EXPECT_EQ(result.out, LinesWith(whole, prefix, false)) << Where(command, selection);
      }
    }
  }
}

TEST(Selection, KeepsTheChosenGpuOfTheFacts) {
  for (const auto& selection : kSelections) {
    const ProgramResult result = RunKestrel(Arguments("facts", selection.options), TwoGpuSample());
    EXPECT_EQ(result.exitCode, 0) << Where("facts", selection);
    for (const char* address : {"0000:01:00.0", "0000:03:00.0", "0000:00:02.0"}) {
      // This checks both ways: the chosen address must be there and the other two must not. An
      // empty address matches none of the three.
      EXPECT_EQ(result.out.find(address) != std::string::npos, selection.address == address)
          << Where("facts", selection) << ": " << address;
    }
    for (const char* index : {"GFX0_", "GFX1_"}) {
      // Without an index the left side is just "_", which equals neither prefix, so no report
      // entry may show up.
      EXPECT_EQ(result.out.find(index) != std::string::npos, selection.index + "_" == index)
          << Where("facts", selection) << ": " << index;
    }
  }
}

TEST(Selection, MatchingNothingInJsonIsAnEmptyAnswer) {
  EXPECT_EQ(RunKestrel({"gpus", "--json", "-s", "07:00.0"}, TwoGpuSample()).out, "[]\n");
  EXPECT_EQ(RunKestrel({"static", "--json", "--index", "7"}, TwoGpuSample()).out, "{}\n");
}

// Discrete GPUs on bus 3 of domains 0 and 0x10000 and on bus 0 of domain
// 0xffffffff: 32-bit domains, as the platform lists them; and one whose name
// a tree writes in upper case, which the platform lists as it is written.
class WideDomains : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* address :
         {"0000:03:00.0", "10000:03:00.0", "ffffffff:00:00.0", "0000:0A:00.0"}) {
      tree_.AddPciDevice(address);
    }
    tree_.SetDmiBoardName("Kor-3F1C08A2B7D45E90");
  }
  Environment On() const { return {{"KESTREL_FSROOT", tree_.root()}, {"PATH", FakeToolPath()}}; }

  FixtureTree tree_;
};

TEST_F(WideDomains, EveryListedAddressSelectsItsLine) {
  const std::string whole = RunKestrel({"gpus"}, On()).out;
  const auto lines = Lines(whole);
  ASSERT_EQ(lines.size(), 5u) << whole;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::istringstream fields(lines[i]);
    std::string index, address;
    fields >> index >> address;
    const ProgramResult selected = RunKestrel({"gpus", "-s", address}, On());
    EXPECT_EQ(selected.exitCode, 0) << address << ": " << selected.err;
    EXPECT_EQ(Unpadded(selected.out), Unpadded(lines[0] + "\n" + lines[i] + "\n")) << address;
  }
}

// How an address may be written, and the index whose report entries it keeps.
struct WideSelection {
  const char* written;
  const char* index;  // "GFXN"; "" for none
};

TEST_F(WideDomains, TheReportsKeepTheIndexOfTheAddressWrittenAnyWay) {
  const WideSelection selections[] = {
      {"ffffffff:00:00.0", "GFX0"}, {"FFFFFFFF:0:0.0", "GFX0"}, {"03:00.0", "GFX1"},
      {"0:3:0.0", "GFX1"},          {"10000:03:00.0", "GFX2"},  {"00010000:3:00.0", "GFX2"},
      {"0a:00.0", "GFX3"},          {"0000:0A:00.0", "GFX3"},   {"20000:03:00.0", ""},
  };
  const std::string whole = RunKestrel({"static"}, On()).out;
  for (const auto& [written, index] : selections) {
    const ProgramResult result = RunKestrel({"static", "-s", written}, On());
    EXPECT_EQ(result.exitCode, 0) << written << ": " << result.err;
    const std::string kept =
        *index == '\0' ? "" : LinesWith(whole, std::string(index) + "_", false);
    EXPECT_EQ(result.out, kept) << written;
    EXPECT_EQ(kept.empty(), *index == '\0') << written;
  }
}

TEST(Selection, RefusesWhatIsNoSelection) {
  const std::vector<std::vector<std::string>> refused = {
      {"-s", "03:00"},
      {"-s", "03:00."},
      {"-s", "*:00.0"},
      {"-s", "03:20.0"},
      {"-s", "03:00.8"},
      {"-s", "100000000:03:00.0"},
      {"-s", "100:00.0"},
      {"-s", "0:0:03:00.0"},
      {"-s", ""},
      {"-s", "+3:00.0"},
      {"--index", "-1"},
      {"--index", "x"},
      {"--index", "1x"},
      {"--index", ""},
      {"--index", "99999999999"},
      {"-s", "03:00.0", "--index", "1"},
  };
  for (const char* command : {"gpus", "static", "firmware", "facts"}) {
    for (const auto& options : refused) {
      const ProgramResult result = RunKestrel(Arguments(command, options), TwoGpuSample());
      const std::string where = Where(command, {options, "", ""});
      EXPECT_EQ(result.exitCode, 2) << where;
      EXPECT_EQ(result.out, "") << where;
      EXPECT_EQ(Lines(result.err).size(), 1u) << where << ": " << result.err;
    }
  }
  for (const char* command : {"ssid", "dynamic", "metrics", "board"}) {
    EXPECT_EQ(RunKestrel({command, "-s", "03:00.0"}, TwoGpuSample()).exitCode, 2) << command;
    EXPECT_EQ(RunKestrel({command, "--index", "1"}, TwoGpuSample()).exitCode, 2) << command;
  }
}

}  // namespace
}  // namespace kestrel::testing
