// SPDX-License-Identifier: MIT
// The walk that capture copies along: every directory and link met on the way
// to a path, as the kernel resolves it, and nothing past a link that leads
// out of the root.

#include "platform/linux/fs/path_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture_tree.h"
#include "platform/linux/fs/resolve_in_root.h"

namespace kestrel::testing {
namespace {

using platform::FsRoot;
using platform::PathStep;
using Kind = MachineCaptureEntry::Kind;

// "d:path", "l:path>target" or "f:path".
std::vector<std::string> Describe(const std::vector<PathStep>& steps) {
  std::vector<std::string> out;
  for (const auto& step : steps) {
    switch (step.kind) {
      case Kind::kDirectory:
        out.push_back("d:" + step.path);
        break;
      case Kind::kLink:
        out.push_back("l:" + step.path + ">" + step.target);
        break;
      case Kind::kFile:
        out.push_back("f:" + step.path);
        break;
    }
  }
  return out;
}

// `name` becomes the suffix of the test's name, `path` goes to StepsTo, and `steps` holds the
// expected walk in Describe's notation, in the order met. An empty `steps` means that not one step
// may be reported.
struct WalkCase {
  const char* name;
  const char* path;
  std::vector<std::string> steps;
};

class PathSteps : public ::testing::TestWithParam<WalkCase> {
 protected:
  PathSteps() {
    tree_.WriteFile("a/b/file", "bytes");
    tree_.Symlink("l1", "a/b");
    tree_.Symlink("chain", "l1/file");
    tree_.Symlink("a/up", "../a");
    // The two escapes differ in depth. "esc" lies in the root, so its first ".." already climbs
    // out; "a/esc" spends one ".." on getting from a to the root and leaves with the second.
    tree_.Symlink("esc", "../../x");
    tree_.Symlink("a/esc", "../../etc");
    tree_.Symlink("via", "a/esc/z");
    tree_.Symlink("abs", "/a/b");
    tree_.Symlink("slash", "a/b/");
    // A pipe is neither folder, link nor regular file, so the walk to it reports "d:a" and no step
    // for the pipe.
    tree_.MakeFifo("a/fifo");
  }
  FixtureTree tree_;
};

TEST_P(PathSteps, MeetWhatTheKernelMeets) {
  const auto root = FsRoot::Open();
  ASSERT_TRUE(root);
  // Whole lists are compared, so order and repeats count: "a/up/b/file" must give "d:a" twice,
  // once on the way to the link and once through its target "../a".
  EXPECT_EQ(Describe(platform::StepsTo(*root, GetParam().path)), GetParam().steps);
}

const std::vector<std::string> kToFile = {"d:a", "d:a/b", "f:a/b/file"};

INSTANTIATE_TEST_SUITE_P(
    Walks, PathSteps,
    ::testing::Values(
        WalkCase{"PlainPath", "a/b/file", kToFile},
        WalkCase{"EmptyAndDotComponents", "a/./b//file", kToFile},
        WalkCase{"DotDotOfThePathStopsAtTheRoot", "../a/b/file", kToFile},
        WalkCase{"RelativeLink", "l1/file", {"l:l1>a/b", "d:a", "d:a/b", "f:a/b/file"}},
        WalkCase{
            "LinkToALink", "chain", {"l:chain>l1/file", "l:l1>a/b", "d:a", "d:a/b", "f:a/b/file"}},
        WalkCase{
            "DotDotInATarget", "a/up/b/file", {"d:a", "l:a/up>../a", "d:a", "d:a/b", "f:a/b/file"}},
        WalkCase{
            "TrailingSlashInATarget", "slash/file", {"l:slash>a/b/", "d:a", "d:a/b", "f:a/b/file"}},
        WalkCase{"LinkClimbingAboveTheRoot", "esc/y", {}},
        WalkCase{"LinkClimbingAboveTheRootFromBelow", "a/esc", {"d:a"}},
        WalkCase{"LinkToALinkThatLeavesTheRoot", "via", {"l:via>a/esc/z", "d:a"}},
        WalkCase{"AbsoluteLink", "abs", {}}, WalkCase{"NamedPipe", "a/fifo", {"d:a"}},
        WalkCase{"FileInTheMiddle", "a/b/file/x", {"d:a", "d:a/b"}},
        WalkCase{"Absent", "missing/x", {}},
        WalkCase{"DirectoryAtTheEnd", "a/b", {"d:a", "d:a/b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder a path reaches, without a link in its path; "-" for none. An
// absolute link leads from the root there, as a read resolves it.
TEST_F(PathSteps, TheDirectoryReachedHasNoLinkInItsPath) {
  // From a/b the target climbs to the root, then "abs" leads to a/b again. So "a/b/c/../.." ends
  // at the root, where merely striking out components of the text would give "a".
  tree_.Symlink("a/b/c", "../../abs");
  const auto root = FsRoot::Open();
  ASSERT_TRUE(root);
  const std::pair<const char*, const char*> cases[] = {
      {"a/b", "a/b"},   {"l1", "a/b"},       {"a/up/b", "a/b"}, {"slash", "a/b"},  {"abs", "a/b"},
      {"a/b/c", "a/b"}, {"a/b/c/../..", ""}, {".", ""},         {"a/b/file", "-"}, {"chain", "-"},
      {"esc", "-"},     {"a/esc", "-"},      {"a/fifo", "-"},   {"missing", "-"}};
  for (const auto& [path, reached] : cases) {
    // Reaching no folder is an answer, not a failure: failed() stays false and the result is
    // empty. It is shown as "-" because "" already stands for the root.
    const auto found = platform::DirectoryReached(*root, path);
    EXPECT_FALSE(found.failed()) << path;
    EXPECT_EQ(found ? *found : "-", reached) << path;
  }
}

// The two links name each other, so only the limit ends the walk. Each link followed adds one
// step, which makes the step count equal to the limit.
TEST(PathStepsLoop, StopsAfterTheLinkLimit) {
  FixtureTree tree;
  tree.Symlink("ping", "pong");
  tree.Symlink("pong", "ping");
  const auto root = FsRoot::Open();
  ASSERT_TRUE(root);
  const auto steps = platform::StepsTo(*root, "ping");
  ASSERT_EQ(steps.size(), static_cast<std::size_t>(platform::kMaxLinksFollowed));
  for (const auto& step : steps) EXPECT_EQ(step.kind, Kind::kLink);
}

}  // namespace
}  // namespace kestrel::testing
