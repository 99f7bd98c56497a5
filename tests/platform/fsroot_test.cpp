// SPDX-License-Identifier: MIT
#include "platform/linux/fs/fsroot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "fixture_tree.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

using platform::EntryType;
using platform::FsRoot;
using platform::Links;

// A tree beside the root holds what must never be read: every link below
// points at it one way or another, and the root holds a decoy at the place
// where the link lands once it is kept inside.
class FsRootTest : public ::testing::Test {
 protected:
  // Builds the links that the path cases walk. Those that cannot be resolved (the loops, the link
  // to itself and the dangling one) must read as absent, not as errors.
  FsRootTest() {
    outside_.WriteFile("secret", "outside");
    const std::string secret = outside_.Path("secret");
    // Drops the leading slash, as the tree takes paths relative to its root: /tmp/x/secret outside
    // becomes tmp/x/secret inside. The two files differ in content, so a read tells which one it
    // reached.
    tree_.WriteFile(secret.substr(1), "decoy");  // "/tmp/.../secret" seen from the root
    tree_.WriteFile("inside/file", "in");
    tree_.Symlink("links/absolute", secret);
    // Climbs far more steps than the link lies deep. `secret` begins with a slash, so the text
    // joins up as "../tmp/...".
    tree_.Symlink("links/relative", "../../../../../../../../../../.." + secret);
    // Two folders deep but climbing eight: the steps beyond the root are dropped, and the walk
    // goes on to inside/file.
    tree_.Symlink("links/deep/dotdot", "../../../../../../../../inside/file");
    tree_.Symlink("links/to_inside", "../inside/file");
    tree_.Symlink("links/to_dir", "../inside");
    tree_.Symlink("links/loop_a", "loop_b");
    tree_.Symlink("links/loop_b", "loop_a");
    tree_.Symlink("links/self", "self");
    tree_.Symlink("links/dangling", "missing");
  }

  // The bytes read, or none when the file is absent; a failure fails the test.
  std::optional<std::string> Read(const std::string& rel, Links links = Links::kFollowInRoot) {
    // Opened for each read rather than kept in the fixture, so the resolution and the variable in
    // force at that moment apply.
    const auto root = FsRoot::Open();
    // EXPECT with a return, because gtest's ASSERT macros work only in functions that return void.
    EXPECT_TRUE(root.has_value());
    if (!root) return std::nullopt;
    auto read = root->ReadFile(rel, links);
    EXPECT_FALSE(read.failed()) << rel << ": " << std::strerror(read.error());
    return std::move(read).value();
  }

  FixtureTree outside_;
  FixtureTree tree_;  // made last, so KESTREL_FSROOT names it
};

// A path and the bytes it must give; an empty optional means absent. The path is printed in quotes
// so that the empty path can be seen in a test's output.
struct ReadCase {
  std::string path;
  std::optional<std::string> expected;
  friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }
};

class FsRootReads
    : public FsRootTest,
      public ::testing::WithParamInterface<std::tuple<platform::Resolution, ReadCase>> {
  // Set after the base class has built its trees but before the test body, where the root is first
  // opened.
  ScopedResolution resolution_{std::get<0>(GetParam())};
};

// Each case checks two things: the value here, and inside Read that nothing was reported as a
// failure. A directory, the empty path and a path that goes on below a file therefore have to be
// plain absences.
TEST_P(FsRootReads, StayInsideTheRoot) {
  const auto& c = std::get<1>(GetParam());
  EXPECT_EQ(Read(c.path), c.expected) << c.path;
}

// links/to_dir/../inside/file shows that ".." applies to where the link led: to_dir goes to
// inside, its parent is the root, and inside/file is found. Shortening the text first would give
// links/inside/file, which does not exist.
INSTANTIATE_TEST_SUITE_P(
    Paths, FsRootReads,
    ::testing::Combine(
        kBothResolutions,
        ::testing::Values(
            ReadCase{"inside/file", "in"}, ReadCase{"/inside/file", "in"},
            ReadCase{"inside/./file", "in"}, ReadCase{"../../../../inside/file", "in"},
            ReadCase{"inside/../../../inside/file", "in"}, ReadCase{"links/to_inside", "in"},
            ReadCase{"links/to_dir/file", "in"}, ReadCase{"links/to_dir/../inside/file", "in"},
            ReadCase{"links/deep/dotdot", "in"},
            // Out of the root both ways: the decoy inside is what they reach.
            ReadCase{"links/absolute", "decoy"}, ReadCase{"links/relative", "decoy"},
            ReadCase{"links/loop_a", std::nullopt}, ReadCase{"links/self", std::nullopt},
            ReadCase{"links/dangling", std::nullopt}, ReadCase{"inside/missing", std::nullopt},
            ReadCase{"inside/file/more", std::nullopt}, ReadCase{"inside", std::nullopt},
            ReadCase{"", std::nullopt})),
    [](const auto& info) {
      // The paths hold slashes and dots, which gtest does not allow in test names, so the index
      // tells the cases apart.
      return ResolutionName(std::get<0>(info.param)) + "_" + std::to_string(info.index);
    });

class FsRootCases : public FsRootTest, public ::testing::WithParamInterface<platform::Resolution> {
 protected:
  // dir/link0 -> link1 -> ... -> link<count - 1> -> ../inside/file: `count` links.
  void Chain(const std::string& dir, int count) {
    // With a count of 3 this makes link0 and link1, and the line after the loop makes link2, which
    // leads to the file. With a count of 1 the loop makes nothing.
    for (int i = 0; i + 1 < count; ++i) {
      tree_.Symlink(dir + "/link" + std::to_string(i), "link" + std::to_string(i + 1));
    }
    // The target climbs one step, so `dir` has to lie directly under the root.
    tree_.Symlink(dir + "/link" + std::to_string(count - 1), "../inside/file");
  }

  ScopedResolution resolution_{GetParam()};
};

// The link is refused both as the last part of the path and as a folder on the way, and the answer
// is absence, not an error.
TEST_P(FsRootCases, NoLinksRefusesAnyLinkOnTheWay) {
  EXPECT_EQ(Read("inside/file", Links::kNever), "in");
  EXPECT_EQ(Read("links/to_inside", Links::kNever), std::nullopt);
  EXPECT_EQ(Read("links/to_dir/file", Links::kNever), std::nullopt);
}

TEST_P(FsRootCases, FollowsAsManyLinksAsTheKernelAndNoMore) {
  // Reading link0 follows every link of the chain, so "ok" uses up the limit exactly and "long"
  // needs one more.
  Chain("ok", platform::kMaxLinksFollowed);
  Chain("long", platform::kMaxLinksFollowed + 1);
  EXPECT_EQ(Read("ok/link0"), "in");
  EXPECT_EQ(Read("long/link0"), std::nullopt);
}

// Opening a pipe for reading normally waits for a writer, and there is none here: a blocking open
// would hang the test instead of failing it.
TEST_P(FsRootCases, NeverBlocksOnANamedPipe) {
  tree_.MakeFifo("pipe");
  tree_.Symlink("pipe_link", "pipe");
  EXPECT_EQ(Read("pipe"), std::nullopt);
  EXPECT_EQ(Read("pipe_link"), std::nullopt);
  const auto root = FsRoot::Open();
  // The open itself already turns the pipe away, before there is anything to read from.
  const auto pipe = root->OpenRegularFile("pipe");
  EXPECT_TRUE(pipe.absent());
}

TEST_P(FsRootCases, ReadsAFileOnlyUpToTheLimit) {
  // A file over the limit is cut at the limit and still counts as read; it is not an error.
  tree_.WriteFile("big", std::string(platform::kMaxFileBytes + 4096, 'x'));
  tree_.WriteFile("empty", "");
  const auto big = Read("big");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->size(), platform::kMaxFileBytes);
  // An empty file gives an empty string, which keeps it apart from an absent one.
  EXPECT_EQ(Read("empty"), "");
}

TEST_P(FsRootCases, ListsEntriesInNameOrderWithoutFollowingLinks) {
  // Made in an order other than by name, with the link third, so the sorted result cannot come
  // from the order of creation.
  tree_.WriteFile("list/b_file", "");
  tree_.MakeDir("list/c_dir");
  tree_.Symlink("list/a_link", "c_dir");
  tree_.MakeFifo("list/d_pipe");
  tree_.Symlink("list_link", "list");
  const auto root = FsRoot::Open();
  // A link named as the path is followed to its directory, while a_link within the listing stays a
  // link even though it points to a directory. The count of 4 also shows that "." and ".." are
  // left out.
  for (const char* path : {"list", "list_link"}) {
    const auto entries = root->ListDirectory(path);
    ASSERT_TRUE(entries.found()) << path;
    ASSERT_EQ(entries->size(), 4u) << path;
    EXPECT_EQ((*entries)[0].name, "a_link");
    EXPECT_EQ((*entries)[0].type, EntryType::kLink);
    EXPECT_EQ((*entries)[1].type, EntryType::kRegular);
    EXPECT_EQ((*entries)[2].type, EntryType::kDirectory);
    EXPECT_EQ((*entries)[3].type, EntryType::kOther);
  }
  EXPECT_TRUE(root->ListDirectory("list_link", Links::kNever).absent());
  EXPECT_TRUE(root->ListDirectory("list/b_file").absent());
  EXPECT_TRUE(root->ListDirectory("missing").absent());
}

TEST_P(FsRootCases, TellsDirectoriesThroughLinks) {
  // found() is the yes here: a file and a loop of links both answer absent, not failed.
  const auto root = FsRoot::Open();
  EXPECT_TRUE(root->IsDirectory("inside").found());
  EXPECT_TRUE(root->IsDirectory("links/to_dir").found());
  EXPECT_TRUE(root->IsDirectory("links/to_dir", Links::kNever).absent());
  EXPECT_TRUE(root->IsDirectory("inside/file").absent());
  EXPECT_TRUE(root->IsDirectory("links/loop_a").absent());
}

TEST_P(FsRootCases, TheObserverSeesEveryPathOpened) {
  OpenLog recorder;
  const auto root = FsRoot::Open();
  root->ReadFile("inside/file");
  root->IsDirectory("inside");
  root->ListDirectory("links");
  // One entry per call, in call order and as the caller wrote the path; opening the root adds
  // none.
  EXPECT_EQ(recorder.paths(), (std::vector<std::string>{"inside/file", "inside", "links"}));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, FsRootCases, kBothResolutions, ResolutionParamName());

TEST(FsRootOpen, FollowsTheVariableEachTime) {
  FixtureTree first;
  first.WriteFile("which", "first");
  const auto fromFirst = FsRoot::Open();
  {
    // Making the second tree points the variable at it, so the next Open lands there while
    // `fromFirst` is still held.
    FixtureTree second;
    second.WriteFile("which", "second");
    EXPECT_EQ(FsRoot::Open()->ReadFile("which").value(), "second");
    EXPECT_EQ(FsRoot::Open()->path(), second.root());
  }
  // A root once opened stays the one it was.
  EXPECT_EQ(fromFirst->ReadFile("which").value(), "first");
}

TEST(FsRootOpen, DefaultsToTheSlashRootAndFailsOnAMissingOne) {
  const char* saved = std::getenv("KESTREL_FSROOT");
  // Copied into a string, because the pointer from getenv may no longer be valid once the variable
  // is changed.
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  unsetenv("KESTREL_FSROOT");
  EXPECT_EQ(FsRoot::Open()->path(), "/");
  // A variable that is set but empty counts as unset.
  setenv("KESTREL_FSROOT", "", 1);
  EXPECT_EQ(FsRoot::Open()->path(), "/");
  setenv("KESTREL_FSROOT", "/nonexistent/kestrel/root", 1);
  // A root that does not exist gives no root at all; falling back to "/" would read the real
  // machine.
  EXPECT_FALSE(FsRoot::Open().has_value());
  // The variable belongs to the whole process, so later tests would see what is left here. One
  // that was unset before is unset again, not set to an empty string.
  if (previous) {
    setenv("KESTREL_FSROOT", previous->c_str(), 1);
  } else {
    unsetenv("KESTREL_FSROOT");
  }
}

}  // namespace
}  // namespace kestrel::testing
