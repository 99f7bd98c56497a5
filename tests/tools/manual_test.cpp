// SPDX-License-Identifier: MIT
// The manual page renders without a warning, and the bash completion offers
// the program's commands and each command's options.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "fixture_tree.h"
#include "program_runner.h"

namespace {

using kestrel::testing::ProgramResult;
using kestrel::testing::RunKestrel;
using kestrel::testing::RunProgram;
using ::testing::HasSubstr;

// Checks the manual page and the bash completion by running real programs on them through
// RunProgram and comparing exit codes and output. The page is linted, rendered and shown by man,
// and its source is compared with the commands that the program's own help lists. The completion
// script is sourced in a fresh bash that fills in the variables bash would set, calls the
// completion function and prints the replies. Tests that need mandoc or man skip themselves where
// it is not installed.
const std::string kManual = std::string(KESTREL_SOURCE_DIR) + "/tools/kestrel.1";
const std::string kCompletion = std::string(KESTREL_SOURCE_DIR) + "/tools/completion/kestrel";

TEST(Manual, LintsCleanAndRenders) {
  if (access("/usr/bin/mandoc", X_OK) != 0) GTEST_SKIP() << "mandoc is missing (Debian's mandoc)";
  const ProgramResult lint =
      RunProgram({"/usr/bin/mandoc", "-T", "lint", "-W", "warning", kManual}, {});
  EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
  // The exit code alone would not show text printed beside a success, so both streams must be
  // empty too.
  EXPECT_EQ(lint.out + lint.err, "");
  // The output form is named outright, so the rendering does not depend on the locale of the test
  // run.
  const ProgramResult page = RunProgram({"/usr/bin/mandoc", "-T", "utf8", kManual}, {});
  EXPECT_EQ(page.exitCode, 0);
  EXPECT_THAT(page.out, HasSubstr("KESTREL(1)"));
}

// The page as mandoc renders it, without the overstrike of bold and
// underline (a character, a backspace, the character).
std::string RenderedPage() {
  const std::string page = RunProgram({"/usr/bin/mandoc", "-T", "utf8", kManual}, {}).out;
  std::string plain;
  for (const char c : page) {
    if (c != '\b') {
      plain += c;
      continue;
    }
    // A backspace takes back one whole character, not one byte. UTF-8 continuation bytes have the
    // form 10xxxxxx, so these go first and the lead byte or ASCII character after them: for E2 80
    // 9C, 9C and 80 go here and E2 below. Bold "N\bN" thus ends as a single "N".
    while (!plain.empty() && (static_cast<unsigned char>(plain.back()) & 0xC0) == 0x80)
      plain.pop_back();
    if (!plain.empty()) plain.pop_back();
  }
  return plain;
}

// Where a macro line's quotes go wrong, the page shows it: a quotation opened
// inside another, or a word split from its closing bracket or quote.
TEST(Manual, RendersNoStrayQuote) {
  if (access("/usr/bin/mandoc", X_OK) != 0) GTEST_SKIP() << "mandoc is missing (Debian's mandoc)";
  const std::string page = RenderedPage();
  ASSERT_THAT(page, HasSubstr("KESTREL(1)"));
  // Each entry is a blank followed by a closing mark, which shows up when a macro sets the mark
  // apart as a word of its own.
  for (const char* split : {" }", " )", " \u2019", " \u201d"}) {
    const std::size_t at = page.find(split);
    EXPECT_EQ(at, std::string::npos) << page.substr(at == std::string::npos ? 0 : at - 40, 60);
  }
  const std::string open = "\u201c", close = "\u201d";
  // Whether the scan stands between an opening and a closing quote. Double quotes must alternate,
  // so an opening one is wrong while this is true and a closing one while it is false.
  bool quoting = false;
  // Both quotes are three bytes that start with E2, so the scan stops at each E2 and compares the
  // whole sequence there. Other characters with that lead byte match neither branch and are passed
  // over.
  for (std::size_t at = 0; (at = page.find_first_of("\xe2", at)) != std::string::npos; ++at) {
    if (page.compare(at, open.size(), open) == 0) {
      EXPECT_FALSE(quoting) << "a quotation inside another: " << page.substr(at - 40, 60);
      quoting = true;
    } else if (page.compare(at, close.size(), close) == 0) {
      EXPECT_TRUE(quoting) << "a closing quote without an opening one: "
                           << page.substr(at - 40, 60);
      quoting = false;
    }
  }
}

TEST(Manual, ManShowsIt) {
  if (access("/usr/bin/man", X_OK) != 0) GTEST_SKIP() << "man is missing (Debian's man-db)";
  // A fixed width keeps the layout independent of the terminal, and man finds the formatters it
  // runs through PATH.
  const ProgramResult page =
      RunProgram({"/usr/bin/man", "-l", kManual}, {{"MANWIDTH", "80"}, {"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(page.exitCode, 0) << page.err;
  EXPECT_EQ(page.err, "");
}

TEST(Manual, CoversEveryCommandTheProgramHas) {
  const ProgramResult help = RunKestrel({"--help"}, {});
  // The source is read as it stands, because the macros searched for below (.Sh, .It Cm) are gone
  // once the page is rendered.
  const ProgramResult page = RunProgram({"/bin/cat", kManual}, {});
  for (const char* section : {".Sh ENVIRONMENT", ".Sh EXIT STATUS", ".Sh OUTPUT", "KESTREL_FSROOT",
                              "deletes the firmware variables"}) {
    EXPECT_THAT(page.out, HasSubstr(section));
  }
  // Every command the help lists ("  NAME USAGE" between "Commands:" and
  // "Environment:") has its own entry.
  std::istringstream lines(help.out.substr(help.out.find("Commands:\n")));
  int commands = 0;
  for (std::string line; std::getline(lines, line) && line != "Environment:";) {
    // Skips the heading, which is not indented, and continuation lines, which are indented deeper
    // than two blanks.
    if (!line.starts_with("  ") || line[2] == ' ') continue;
    // For "  capture DIR" the next blank is at 9, so 7 characters from position 2 give "capture".
    // Without a further blank the count is huge and substr stops at the end of the line.
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    EXPECT_THAT(page.out, HasSubstr(".It Cm " + name)) << name;
    ++commands;
  }
  // The fixed count catches a loop that matched too little, which would otherwise pass unnoticed.
  // It has to change whenever a command is added or removed.
  EXPECT_EQ(commands, 13);  // help COMMAND among them
}

// What the completion offers for a command line typed up to its end.
std::string Offered(const std::string& line) {
  // After -c, bash takes the completion file as $0 and the line as $1. Since read drops a trailing
  // blank, an empty word is added for it: "kestrel gpus -s " becomes four words with COMP_CWORD 3,
  // the empty one being completed. The final echo ends even an empty offer with a newline.
  const std::string script =
      "source \"$0\"; read -ra COMP_WORDS <<< \"$1\"; "
      "[[ $1 == *' ' ]] && COMP_WORDS+=(''); "
      "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kestrel; "
      "echo \"${COMPREPLY[*]}\"";
  return RunProgram({"/bin/bash", "-c", script, kCompletion, line}, {}).out;
}

TEST(Completion, OffersCommandsAndTheirOptions) {
  // The replies are compared as one joined string, so their order counts as well.
  const struct {
    const char* line;
    const char* offered;
  } cases[] = {
      {"kestrel st", "static\n"},
      {"kestrel fa", "facts\n"},
      {"kestrel facts --", "--quiet --help --index\n"},
      {"kestrel gpus --i", "--index\n"},
      {"kestrel firmware -s", "-s\n"},
      {"kestrel gpus -s ", "\n"},
      {"kestrel --index 1 ", "static firmware gpus facts check\n"},
      {"kestrel --index=1 f", "firmware facts\n"},
      {"kestrel -s 03:00.0 g", "gpus\n"},
      {"kestrel ssid --i", "\n"},
      {"kestrel --json d", "dynamic doctor\n"},
      {"kestrel board --r", "--record\n"},
      {"kestrel static --r", "\n"},
      {"kestrel metrics --o", "--output\n"},
      {"kestrel help m", "metrics\n"},
      // No command that an option already given makes invalid.
      {"kestrel --json m", "\n"},
      {"kestrel --record ", "board\n"},
      {"kestrel --this-host ", "board dynamic\n"},
      {"kestrel --output f ", "metrics\n"},
      {"kestrel dynamic --d", "--delete\n"},
      {"kestrel board --t", "--this-host\n"},
      {"kestrel gpus -m", "-m\n"},
      {"kestrel gpus --m", "--machine\n"},
      {"kestrel -m ", "gpus\n"},
      {"kestrel static -m", "\n"},
      {"kestrel ch", "check\n"},
      {"kestrel check --e", "--expect\n"},
      {"kestrel check --s", "--strict\n"},
      {"kestrel --strict ", "check\n"},
      {"kestrel --expect p.yml ", "metrics check\n"},
      {"kestrel metrics --e", "--expect\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Offered(c.line), c.offered) << c.line;
}

TEST(Completion, KeepsFolderNamesWithSpacesWhole) {
  const kestrel::testing::FixtureTree tree;
  std::filesystem::create_directories(tree.root() + "/one folder");
  std::filesystem::create_directories(tree.root() + "/one more");
  // The brackets show where each reply begins and ends: names split at the blank would give
  // "[folder][more][one][one]". Sorting makes the result independent of the order in which the
  // folder is read.
  const std::string script =
      "source \"$0\"; cd \"$1\"; COMP_WORDS=(kestrel capture one); COMP_CWORD=2; _kestrel; "
      "printf '[%s]\\n' \"${COMPREPLY[@]}\" | sort | tr -d '\\n'";
  EXPECT_EQ(RunProgram({"/bin/bash", "-c", script, kCompletion, tree.root()}, {}).out,
            "[one folder][one more]");
}

}  // namespace
