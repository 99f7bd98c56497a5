// SPDX-License-Identifier: MIT
// A command of the kestrel program answers with one listing of
// sys/bus/pci/devices/: a report command with one board gate, looking at the
// machine again only to say why an answer is empty, and a command that shows
// several reports and the listing with one connection for all. Counted with
// strace, in the program's own system calls.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fake_nvram.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

constexpr const char* kStrace = "/usr/bin/strace";

std::string Sample(const std::string& name) {
  return std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + name;
}

// The path arguments of the opens that strace logged as done: a mount or
// rename anywhere on the machine makes openat2 answer EAGAIN, and the retry
// is no second look.
std::vector<std::string> OpenedPaths(const std::string& log) {
  std::vector<std::string> paths;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("open") == std::string::npos || line.find(" = -1 ") != std::string::npos)
      continue;
    const std::size_t start = line.find('"');
    const std::size_t end = start == std::string::npos ? start : line.find('"', start + 1);
    if (end != std::string::npos) paths.push_back(line.substr(start + 1, end - start - 1));
  }
  return paths;
}

std::size_t CountEndingWith(const std::vector<std::string>& paths, std::string_view tail) {
  return std::count_if(paths.begin(), paths.end(), [&](std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    return path.ends_with(tail);
  });
}

// A command on a sample machine where its answer is not empty.
struct Case {
  const char* machine;
  const char* command;
  const char* boardIdFile;  // what the board gate opens there
  std::size_t boardIdOpens = 1;
};

TEST(OneLookPerCommand, ACommandThatAnswersListsTheDevicesOnce) {
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << kStrace << " is missing (Debian package strace)";
  const ScratchDir scratch;
  const std::string log = scratch.Path("strace.log");
  const Case cases[] = {
      {"type1-two-gpus", "static", "board_name"},
      {"type1-two-gpus", "firmware", "board_name"},
      {"type1-two-gpus", "dynamic", "board_name"},
      {"type1-two-gpus", "ssid", "board_name"},
      {"devicetree-type3", "static", "board-id"},
      {"devicetree-type3", "firmware", "board-id"},
      // `gpus` lists every controller, on any board: it asks no gate.
      {"type1-two-gpus", "gpus", "board_name", 0},
      {"devicetree-type3", "gpus", "board-id", 0},
      {"type1-two-gpus", "check", "board_name", 0},
      // `doctor` shows the identifier it finds, then asks the gate for the
      // board table: two looks at the board, the devices listed once.
      {"type1-two-gpus", "doctor", "board_name", 2},
      {"devicetree-type3", "doctor", "board-id", 2},
      // The board's series reads the identifier and the type, and the
      // firmware list asks its gate.
      {"type1-two-gpus", "metrics", "board_name", 3},
      {"devicetree-type3", "metrics", "board-id", 3},
      // Also where the identifier came from, and the subsystem identifier's gate.
      {"type1-two-gpus", "facts", "board_name", 5},
      {"devicetree-type3", "facts", "board-id", 5},
      // Where the gated reports are empty, where NVIDIA's information file
      // is read, and over several PCI domains.
      {"unknown-board", "metrics", "board_name", 3},
      {"unknown-board", "facts", "board_name", 5},
      {"nvidia-awake", "metrics", "board_name", 3},
      {"six-gpus-four-domains", "facts", "board_name", 5},
  };
  for (const Case& c : cases) {
    FakeNvram nvram;
    std::vector<std::string> argv = {kStrace, "-f", "-qq",      "-e", "trace=open,openat,openat2",
                                     "-o",    log,  KESTREL_CLI};
    for (auto& argument : CommandArguments(c.command)) argv.push_back(std::move(argument));
    // LeakSanitizer cannot run under a tracer, and the sanitizer build's
    // program would stop at its exit; leaks are other tests' business.
    const ProgramResult result = RunProgram(argv, {{"KESTREL_FSROOT", Sample(c.machine)},
                                                   {"PATH", FakeToolPath()},
                                                   {"FAKE_NVRAM_STATE", nvram.Dir()},
                                                   {"ASAN_OPTIONS", "detect_leaks=0"}});
    if (result.exitCode != 0 && result.err.starts_with("strace: ") &&
        result.err.find("ptrace") != std::string::npos) {
      GTEST_SKIP() << "strace cannot trace here: " << result.err;
    }
    const std::string where = std::string(c.command) + " on " + c.machine;
    ASSERT_EQ(result.exitCode, 0) << where << ": " << result.err;
    ASSERT_NE(result.out, "") << where;
    ASSERT_NE(result.out, "ssid\t0\n") << where;
    const auto paths = OpenedPaths(ReadFileBytes(log));
    EXPECT_EQ(CountEndingWith(paths, "pci/devices"), 1u) << where;
    EXPECT_EQ(CountEndingWith(paths, c.boardIdFile), c.boardIdOpens) << where;
  }
}

}  // namespace
}  // namespace kestrel::testing
