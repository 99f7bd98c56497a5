// SPDX-License-Identifier: MIT
#include "process/process_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_nvram.h"
#include "process/command_deadline.h"
#include "process/command_search.h"
#include "process_checks.h"

namespace kestrel::testing {
namespace {

using Pieces = std::vector<std::string>;
using namespace std::chrono_literals;

struct Outcome {
  Pieces pieces;
  bool complete = false;
  CommandRun run;
  std::chrono::steady_clock::duration took{};
  std::string group;  // the first line, where ReadStopped() took it off
};

Outcome Read(const std::string& line, const ReadOptions& options = {}) {
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  outcome.run = ReadCommandPieces(
      line.c_str(), [&](std::string_view piece) { outcome.pieces.emplace_back(piece); }, options);
  outcome.complete = outcome.run.whole;
  outcome.took = std::chrono::steady_clock::now() - start;
  return outcome;
}

std::size_t BytesOf(const Pieces& pieces) {
  std::size_t bytes = 0;
  for (const std::string& piece : pieces) bytes += piece.size();
  return bytes;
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

// Standard error is not part of what is read.
TEST(ReadCommandPieces, ReadsTheWholeOutputThenReapsTheCommand) {
  const Outcome outcome = Read("printf 'a\\nb\\n'; echo skipped >&2; printf d");
  EXPECT_EQ(outcome.pieces, (Pieces{"a\n", "b\n", "d"}));
  EXPECT_TRUE(outcome.complete);
  EXPECT_TRUE(NoChildLeft());
}

// Whatever the host's standard error is, the command's is /dev/null; a line
// that wants its messages read joins them to its output.
TEST(ReadCommandPieces, StandardErrorIsDevNull) {
  EXPECT_EQ(Read("readlink /proc/self/fd/2").pieces, Pieces{"/dev/null\n"});
  EXPECT_EQ(Read("{ echo said >&2; } 2>&1").pieces, Pieces{"said\n"});
}

// Past the cap the output is drained, not cut: the command runs to its end.
TEST(ReadCommandPieces, OutputPastTheCapIsDroppedAndTheCommandEndsAsUsual) {
  FakeNvram store;
  const std::string done = store.Dir() + "/done";
  const Outcome outcome =
      Read("yes | head -c 30000; touch " + done, {Deadline(kCommandDeadline), 1000});
  EXPECT_EQ(BytesOf(outcome.pieces), 1000u);
  EXPECT_FALSE(outcome.complete);
  EXPECT_TRUE(std::filesystem::exists(done));
  EXPECT_TRUE(NoChildLeft());
}

// The locale is the host's unless the C locale is asked for.
TEST(ReadCommandPieces, CLocaleSetsLcAllInTheCommandOnly) {
  setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(Read("echo \"$LC_ALL\"").pieces, Pieces{"C.UTF-8\n"});
  EXPECT_EQ(Read("echo \"$LC_ALL\"", {Deadline(kCommandDeadline), 1000, true}).pieces,
            Pieces{"C\n"});
  EXPECT_STREQ(std::getenv("LC_ALL"), "C.UTF-8");
  unsetenv("LC_ALL");
  EXPECT_EQ(Read("echo \"$LC_ALL\"", {Deadline(kCommandDeadline), 1000, true}).pieces,
            Pieces{"C\n"});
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
  Outcome ReadStopped(const std::string& line, const ReadOptions& options = {}) {
    Outcome outcome = Read("echo $$; " + line, options);
    EXPECT_LT(outcome.took, 300ms + 5s);
    EXPECT_TRUE(NoChildLeft());
    if (!outcome.pieces.empty()) {
      EXPECT_TRUE(GroupGone(std::atoi(outcome.pieces.front().c_str())));
      outcome.group = outcome.pieces.front();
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

// A command that always has output ready is still stopped at the deadline,
// and keeps no more than the cap.
TEST_F(CommandDeadlineTest, CommandThatNeverStopsPrintingIsStopped) {
  const Outcome outcome = ReadStopped("yes", {Deadline(CommandDeadline()), 4096});
  EXPECT_EQ(BytesOf(outcome.pieces), 4096u - outcome.group.size());
  EXPECT_FALSE(outcome.complete);
}

// The commands given one deadline share it: the second has what the first
// left.
TEST_F(CommandDeadlineTest, CommandsSharingADeadlineShareItsTime) {
  const ReadOptions shared;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Read("sleep 100", shared).complete);
  const Outcome second = Read("echo started", shared);
  EXPECT_FALSE(second.run.started);
  EXPECT_EQ(second.pieces, Pieces{});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms + 5s);
  EXPECT_TRUE(NoChildLeft());
}

// A host thread forks children that live on without exec while commands
// start: none may get the write end of a command's output, which would keep
// that output from ending before the child does.
TEST_F(CommandDeadlineTest, ForksOfTheHostKeepNoCommandsOutputOpen) {
  SetCommandDeadline(2s);
  std::atomic<bool> stop{false};
  std::vector<pid_t> children;
  std::thread forker([&] {
    while (!stop && children.size() < 100) {
      const pid_t child = fork();
      if (child == 0) {
        std::this_thread::sleep_for(4s);
        _exit(0);
      }
      children.push_back(child);
      std::this_thread::sleep_for(1ms);
    }
  });
  int cut = 0;
  for (int run = 0; run < 100; ++run) cut += Read("true").complete ? 0 : 1;
  stop = true;
  forker.join();
  for (const pid_t child : children) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  EXPECT_EQ(cut, 0) << "of 100 commands beside " << children.size() << " forks";
  EXPECT_TRUE(NoChildLeft());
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

// An empty or relative entry would name a folder below the current one:
// dropped, also from the command's own PATH; a PATH of such entries only is
// none at all.
TEST(CommandSearch, OnlyAbsoluteEntriesAreSearchedAndPassedOn) {
  const struct {
    const char* host;
    std::string searched;
  } cases[] = {{"/first::/second:", "/first:/second"},
               {":/first", "/first"},
               {"/first:", "/first"},
               {"/first:.:/second", "/first:/second"},
               {"./bin:/first:bin", "/first"},
               {"../up:/first/./x:sub/dir", "/first/./x"},
               {":", DefaultPath()},
               {":::", DefaultPath()},
               {".", DefaultPath()},
               {".:bin:./bin", DefaultPath()}};
  for (const auto& c : cases) {
    const HostPath host(c.host);
    EXPECT_EQ(CommandSearchPath(), c.searched) << c.host;
    EXPECT_EQ(Read("echo \"$PATH\"").pieces, Pieces{c.searched + "\n"}) << c.host;
    EXPECT_STREQ(std::getenv("PATH"), c.host);
  }
  const HostPath host("/first::bin:/second:");
  EXPECT_EQ(CommandSearchFolders(), (std::vector<std::string>{"/first", "/second"}));
}

}  // namespace
}  // namespace kestrel::testing
