// SPDX-License-Identifier: MIT
// Services often run under a system call filter that refuses calls it does
// not know with EPERM rather than ENOSYS; reads in the root must still work.

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "fixture_tree.h"
#include "platform/linux/fs/fsroot.h"

namespace kestrel::testing {
namespace {

// Makes openat2 fail with EPERM in this process from now on.
bool RefuseOpenat2() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(SyscallFilter, RefusedOpenat2FallsBackToResolvingComponentWise) {
  FixtureTree tree;
  tree.WriteFile("inside/file", "in");
  tree.Symlink("link", "inside/file");
  // The filter stays for the life of a process: apply it in a child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!RefuseOpenat2()) _exit(2);
    const auto root = platform::FsRoot::Open();
    const bool read = root && root->ReadFile("link").value() == std::optional<std::string>("in");
    _exit(read ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "this kernel does not allow a seccomp filter";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a read in the root failed under the filter";
}

}  // namespace
}  // namespace kestrel::testing
