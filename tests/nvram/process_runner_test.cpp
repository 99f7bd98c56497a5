// SPDX-License-Identifier: MIT
#include "nvram/process_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_nvram.h"
#include "nvram/command_deadline.h"
#include "nvram/command_search.h"
#include "process_checks.h"

namespace kestrel::testing {
namespace {

using Pieces = std::vector<std::string>;
using namespace std::chrono_literals;

struct Outcome {
  Pieces pieces;
  bool complete = false;
  std::chrono::steady_clock::duration took{};
};

Outcome Read(const std::string& line) {
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  outcome.complete = ReadCommandPieces(
      line.c_str(), [&](std::string_view piece) { outcome.pieces.emplace_back(piece); });
  outcome.took = std::chrono::steady_clock::now() - start;
  return outcome;
}

// True once no process of the group runs (a killed one may take a moment to
// end).
bool GroupGone(pid_t group) {
  for (int i = 0; i < 200; ++i) {
    if (NoProcessRunningInGroup(group)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Standard error is not part of what is read: "skipped" goes to the test's own.
TEST(ReadCommandPieces, ReadsTheWholeOutputThenReapsTheCommand) {
  const Outcome outcome = Read("printf 'a\\nb\\n'; echo skipped >&2; printf d");
  EXPECT_EQ(outcome.pieces, (Pieces{"a\n", "b\n", "d"}));
  EXPECT_TRUE(outcome.complete);
  EXPECT_TRUE(NoChildLeft());
}

// The shell's messages reach the update log: it must name itself as under
// popen ("sh: 1: ..."), not by the path it was started from.
TEST(ReadCommandPieces, ShellNamesItselfAsUnderPopen) {
  EXPECT_EQ(Read("echo \"$0\"").pieces, (Pieces{"sh\n"}));
}

TEST(ReadCommandPieces, NoDescriptorOfTheHostReachesTheCommand) {
  const int inherited = open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(inherited, 0);
  const std::size_t descriptors = OpenDescriptorCount();
  // "; true" keeps the shell from handing its process over to ls.
  EXPECT_EQ(Read("ls /proc/$$/fd; true").pieces, (Pieces{"0\n", "1\n", "2\n"}));
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  close(inherited);
}

// The mask of `field` (SigIgn, SigBlk) of the command's own status.
unsigned long long SignalMaskOfCommand(const std::string& field) {
  const Pieces pieces = Read("sed -n 's/^" + field + ":\t//p' /proc/self/status").pieces;
  return pieces.size() == 1 ? std::stoull(pieces.front(), nullptr, 16) : ~0ULL;
}

// A host that ignores SIGPIPE, or blocks SIGTERM, passes neither on.
TEST(ReadCommandPieces, CommandStartsWithDefaultSignalActions) {
  const unsigned long long pipeBit = 1ULL << (SIGPIPE - 1);
  const unsigned long long termBit = 1ULL << (SIGTERM - 1);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  sigaction(SIGPIPE, &ignore, &saved);
  sigset_t term, savedMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &savedMask);
  EXPECT_EQ(SignalMaskOfCommand("SigIgn") & pipeBit, 0u);
  EXPECT_EQ(SignalMaskOfCommand("SigBlk") & termBit, 0u);
  pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
  sigaction(SIGPIPE, &saved, nullptr);
}

// The deadline cases: each prints its shell's pid, which is its group.
class CommandDeadlineTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCommandDeadline(300ms); }
  void TearDown() override { SetCommandDeadline(kCommandDeadline); }

  // Runs `line`, which prints its group first, and checks the group is gone.
  Outcome ReadStopped(const std::string& line) {
    Outcome outcome = Read("echo $$; " + line);
    EXPECT_LT(outcome.took, 300ms + 5s);
    EXPECT_TRUE(NoChildLeft());
    if (!outcome.pieces.empty()) {
      EXPECT_TRUE(GroupGone(std::atoi(outcome.pieces.front().c_str())));
      outcome.pieces.erase(outcome.pieces.begin());
    }
    return outcome;
  }
};

TEST_F(CommandDeadlineTest, CommandThatNeverEndsIsStoppedAndWhatItPrintedIsKept) {
  const Outcome outcome = ReadStopped("echo first; sleep 100");
  EXPECT_EQ(outcome.pieces, Pieces{"first\n"});
  EXPECT_FALSE(outcome.complete);
}

TEST_F(CommandDeadlineTest, ChildLeftHoldingTheOutputIsStopped) {
  const Outcome outcome = ReadStopped("sleep 100 & echo last");
  EXPECT_EQ(outcome.pieces, Pieces{"last\n"});
  EXPECT_FALSE(outcome.complete);
}

TEST_F(CommandDeadlineTest, CommandThatIgnoresSigtermIsKilled) {
  const Outcome outcome = ReadStopped("trap '' TERM; sleep 100");
  EXPECT_FALSE(outcome.complete);
  EXPECT_GE(outcome.took, 300ms + 1s);
}

// The output is whole; only the wait ran out.
TEST_F(CommandDeadlineTest, CommandThatClosedItsOutputButRunsOnIsStopped) {
  const Outcome outcome = ReadStopped("echo whole; exec >&-; sleep 100");
  EXPECT_EQ(outcome.pieces, Pieces{"whole\n"});
  EXPECT_TRUE(outcome.complete);
}

TEST_F(CommandDeadlineTest, RunCommandLineStopsACommandThatNeverEnds) {
  FakeNvram store;
  const std::string group = store.Dir() + "/group";
  const auto start = std::chrono::steady_clock::now();
  RunCommandLine(("echo $$ >" + group + "; sleep 100").c_str());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms + 5s);
  EXPECT_TRUE(NoChildLeft());
  std::ifstream in(group);
  pid_t id = 0;
  ASSERT_TRUE(in >> id);
  EXPECT_TRUE(GroupGone(id));
}

// A discarded output is still read: the writer is never cut off.
TEST(RunCommandLine, ReadsTheDiscardedOutputToItsEnd) {
  FakeNvram store;
  const std::string done = store.Dir() + "/done";
  const std::size_t descriptors = OpenDescriptorCount();
  RunCommandLine(("yes | head -c 1000000 && touch " + done).c_str());
  EXPECT_TRUE(std::filesystem::exists(done));
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_TRUE(NoChildLeft());
}

TEST(RunCommandLine, WaitsForTheCommand) {
  FakeNvram store;
  const std::string done = store.Dir() + "/done";
  RunCommandLine(("exec >&-; sleep 0.1; touch " + done).c_str());
  EXPECT_TRUE(std::filesystem::exists(done));
  EXPECT_TRUE(NoChildLeft());
}

// PATH as the host has it during one case, restored after.
class HostPath {
 public:
  explicit HostPath(const char* path) : saved_(std::getenv("PATH")) {
    if (path == nullptr) {
      unsetenv("PATH");
    } else {
      setenv("PATH", path, 1);
    }
  }
  ~HostPath() { setenv("PATH", saved_.c_str(), 1); }
  HostPath(const HostPath&) = delete;
  HostPath& operator=(const HostPath&) = delete;

 private:
  std::string saved_;
};

std::string DefaultPath() {
  char path[4096] = {};
  confstr(_CS_PATH, path, sizeof path);
  return path;
}

// Only the command's environment gets the default; the host's stays as it was.
TEST(CommandSearch, UnsetOrEmptyPathGivesTheCommandTheDefaultPath) {
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    const HostPath host(path);
    EXPECT_EQ(CommandSearchPath(), DefaultPath());
    EXPECT_EQ(Read("echo \"$PATH\"").pieces, Pieces{DefaultPath() + "\n"});
    const char* after = std::getenv("PATH");
    EXPECT_EQ(after == nullptr, path == nullptr);
  }
}

TEST(CommandSearch, PathIsKeptAndItsEmptyFoldersSkipped) {
  const HostPath host("/first::/second:");
  EXPECT_EQ(CommandSearchPath(), "/first::/second:");
  EXPECT_EQ(CommandSearchFolders(), (std::vector<std::string>{"/first", "/second"}));
  EXPECT_EQ(Read("echo \"$PATH\"").pieces, Pieces{"/first::/second:\n"});
}

}  // namespace
}  // namespace kestrel::testing
