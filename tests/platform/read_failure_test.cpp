// SPDX-License-Identifier: MIT
// Reads inside the root tell a thing's absence from a host that would not
// let it be read: the one is an answer, the other must never pass for one.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "fixture_tree.h"
#include "platform/linux/fs/fsroot.h"
#include "process_checks.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

using platform::FsRoot;
using platform::Links;
using platform::ReadResult;

// Every kind of read of one path, as its outcome.
struct Outcome {
  bool found;
  bool failed;
  int error;
  template <typename T>
  static Outcome Of(const ReadResult<T>& read) {
    return {read.found(), read.failed(), read.error()};
  }
  bool operator==(const Outcome&) const = default;
  friend void PrintTo(const Outcome& o, std::ostream* out) {
    *out << (o.found ? "found" : o.failed ? "failed" : "absent") << " errno " << o.error;
  }
};

constexpr Outcome kAbsent{false, false, 0};

class ReadFailureTest : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  ReadFailureTest() {
    tree_.WriteFile("dir/file", "in");
    tree_.MakeFifo("dir/pipe");
    tree_.Symlink("dir/link", "file");
  }

  FixtureTree tree_;
  ScopedResolution resolution_{GetParam()};
};

// Absence is every way of not being there as asked, and nothing else.
TEST_P(ReadFailureTest, WhatIsNotThereAsAskedIsAbsent) {
  const auto root = FsRoot::Open();
  ASSERT_TRUE(root);
  const std::function<Outcome()> reads[] = {
      [&] { return Outcome::Of(root->ReadFile("dir/missing")); },
      [&] { return Outcome::Of(root->ReadFile("missing/file")); },
      [&] { return Outcome::Of(root->ReadFile("dir")); },            // a directory
      [&] { return Outcome::Of(root->ReadFile("dir/pipe")); },       // a named pipe
      [&] { return Outcome::Of(root->ReadFile("dir/file/more")); },  // below a file
      [&] { return Outcome::Of(root->ReadFile("dir/link", Links::kNever)); },
      [&] { return Outcome::Of(root->ListDirectory("dir/file")); },
      [&] { return Outcome::Of(root->ListDirectory("dir/missing")); },
      [&] { return Outcome::Of(root->OpenDirectory("dir/file")); },
      [&] { return Outcome::Of(root->IsDirectory("dir/pipe")); },
      [&] { return Outcome::Of(root->OpenRegularFile("dir/pipe")); },
      [&] { return Outcome::Of(root->EntryTypeOf("dir/missing")); },
      [&] { return Outcome::Of(root->ReadLink("dir/file")); },
  };
  for (std::size_t i = 0; i < std::size(reads); ++i) EXPECT_EQ(reads[i](), kAbsent) << "read " << i;
}

TEST_P(ReadFailureTest, NoDescriptorLeftIsAFailureOfEveryRead) {
  const auto root = FsRoot::Open();
  ASSERT_TRUE(root);
  const auto dir = root->OpenDirectory("dir");
  ASSERT_TRUE(dir);
  const Outcome exhausted{false, true, EMFILE};
  const DescriptorsExhausted noneLeft;
  EXPECT_EQ(Outcome::Of(root->ReadFile("dir/file")), exhausted);
  EXPECT_EQ(Outcome::Of(dir->ReadFile("file")), exhausted);
  EXPECT_EQ(Outcome::Of(root->ListDirectory("dir")), exhausted);
  EXPECT_EQ(Outcome::Of(root->OpenDirectory("dir")), exhausted);
  EXPECT_EQ(Outcome::Of(root->IsDirectory("dir")), exhausted);
  EXPECT_EQ(Outcome::Of(root->OpenRegularFile("dir/file")), exhausted);
  EXPECT_EQ(Outcome::Of(root->EntryTypeOf("dir/file")), exhausted);
  EXPECT_EQ(Outcome::Of(root->ReadLink("dir/link")), exhausted);
}

TEST_P(ReadFailureTest, AFolderOverTheBoundCannotBeListed) {
  for (const char* name : {"a", "b", "c"}) tree_.WriteFile(std::string("three/") + name, "");
  const auto root = FsRoot::Open();
  ASSERT_TRUE(root);
  platform::SetDirectoryEntryBound(3);
  const auto atTheBound = root->ListDirectory("three");
  platform::SetDirectoryEntryBound(2);
  const auto overIt = root->ListDirectory("three");
  platform::SetDirectoryEntryBound(platform::kMaxDirectoryEntries);
  ASSERT_TRUE(atTheBound);
  EXPECT_EQ(atTheBound->size(), 3u);
  EXPECT_EQ(Outcome::Of(overIt), (Outcome{false, true, EOVERFLOW}));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, ReadFailureTest, kBothResolutions, ResolutionParamName());

// A regular file whose read fails: this process's own memory, read at an
// address nothing is mapped at.
TEST(ReadFailure, AnInputErrorIsAFailure) {
  const char* saved = std::getenv("KESTREL_FSROOT");
  const std::string previous = saved != nullptr ? saved : "";
  setenv("KESTREL_FSROOT", "/proc/self", 1);
  const auto root = FsRoot::Open();
  ASSERT_TRUE(root);
  const auto read = root->ReadFile("mem");
  setenv("KESTREL_FSROOT", previous.c_str(), 1);
  EXPECT_EQ(Outcome::Of(read), (Outcome{false, true, EIO}));
}

// The kernel's answer to a rename racing with "..": the open walks the path
// itself instead, so a race never makes a file absent.
std::atomic<int> kernelCalls = 0;
std::atomic<int> racesLeft = 0;

long RacingKernel(int, const char*, open_how*, std::size_t) {
  ++kernelCalls;
  errno = EAGAIN;
  return -1;
}

long RacingThenCalm(int dirFd, const char* path, open_how* how, std::size_t size) {
  if (racesLeft-- > 0) return RacingKernel(dirFd, path, how, size);
  return syscall(SYS_openat2, dirFd, path, how, size);
}

class KernelRaces : public ::testing::Test {
 protected:
  KernelRaces() {
    tree_.WriteFile("dir/file", "in");
    kernelCalls = 0;
  }
  ~KernelRaces() override { platform::SetKernelOpen(nullptr); }

  FixtureTree tree_;
};

TEST_F(KernelRaces, EndlessRacesMakeTheOpenWalkThePath) {
  platform::SetKernelOpen(RacingKernel);
  const auto root = FsRoot::Open();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->ReadFile("dir/../dir/file").value(), "in");
  const auto entries = root->ListDirectory("dir");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
  EXPECT_GT(kernelCalls, 1);  // retried before it walked
  // One race does not turn the kernel off for later opens.
  platform::SetKernelOpen(RacingThenCalm);
  kernelCalls = 0;
  racesLeft = 2;
  EXPECT_EQ(root->ReadFile("dir/file").value(), "in");
  EXPECT_EQ(kernelCalls, 2);
  EXPECT_EQ(root->ReadFile("dir/file").value(), "in");
  EXPECT_EQ(kernelCalls, 2);
}

// Real renames elsewhere on the machine while paths with ".." are opened.
TEST_F(KernelRaces, RenamesElsewhereNeverMakeAFileAbsent) {
  const std::filesystem::path scratch = tree_.Path("scratch");
  tree_.MakeDir("scratch/a");
  std::atomic<bool> done = false;
  std::thread renamer([&] {
    for (int i = 0; i < 200000 && !done; ++i) {
      std::filesystem::rename(scratch / (i % 2 ? "b" : "a"), scratch / (i % 2 ? "a" : "b"));
    }
  });
  const auto root = FsRoot::Open();
  int found = 0;
  constexpr int kReads = 5000;
  for (int i = 0; i < kReads && root; ++i) {
    found += root->ReadFile("dir/../dir/../dir/file").found() ? 1 : 0;
  }
  done = true;
  renamer.join();
  EXPECT_EQ(found, kReads);
}

}  // namespace
}  // namespace kestrel::testing
