// SPDX-License-Identifier: MIT
// Runs a command with openat2 refused, as a container's older system call
// filter refuses it, for bench/run.sh's case without openat2:
//   kestrel-bench-refuse ENOSYS|EPERM COMMAND [ARGS...]
// The filter is kept across exec, so the command and all it runs see it.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

bool Refuse(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string error = argc > 2 ? argv[1] : "";
  if (error != "ENOSYS" && error != "EPERM") {
    std::fprintf(stderr, "usage: %s ENOSYS|EPERM COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  if (!Refuse(error == "ENOSYS" ? ENOSYS : EPERM)) {
    std::perror("seccomp");
    return 1;
  }
  execvp(argv[2], argv + 2);
  std::perror(argv[2]);
  return 127;
}
