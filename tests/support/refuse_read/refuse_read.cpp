// SPDX-License-Identifier: MIT
// A file the kernel refuses to give, as sysfs does for an attribute whose
// driver answers an error (amdgpu's unique_id during a reset: EPERM or
// EBUSY). Preloaded (LD_PRELOAD) with KESTREL_REFUSE="NAME:ERRNO": every
// read() of an open file whose path ends with "/NAME", and every
// readlinkat() of a link named NAME, fails with ERRNO. The open itself
// succeeds, as on sysfs, where the error comes with the read.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Refusal {
  std::string name;
  int error = 0;
};

const Refusal& Configured() {
  static const Refusal refusal = [] {
    Refusal made;
    const char* text = std::getenv("KESTREL_REFUSE");
    if (text == nullptr) return made;
    const std::string_view setting = text;
    const auto colon = setting.rfind(':');
    if (colon == std::string_view::npos) return made;
    made.name = setting.substr(0, colon);
    made.error = std::atoi(std::string(setting.substr(colon + 1)).c_str());
    return made;
  }();
  return refusal;
}

bool EndsWithName(std::string_view path, const std::string& name) {
  return path.size() > name.size() && path.ends_with(name) &&
         path[path.size() - name.size() - 1] == '/';
}

bool Refused(int fd) {
  const Refusal& refusal = Configured();
  if (refusal.error == 0) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const long n = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target);
  return n > 0 && EndsWithName(std::string_view(target, static_cast<std::size_t>(n)), refusal.name);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t read(int fd, void* buffer,
                                                               std::size_t count) {
  if (Refused(fd)) {
    errno = Configured().error;
    return -1;
  }
  return syscall(SYS_read, fd, buffer, count);
}

extern "C" __attribute__((visibility("default"))) ssize_t readlinkat(int dirFd, const char* path,
                                                                     char* buffer,
                                                                     std::size_t size) {
  const Refusal& refusal = Configured();
  if (refusal.error != 0 && (refusal.name == path || EndsWithName(path, refusal.name))) {
    errno = refusal.error;
    return -1;
  }
  return syscall(SYS_readlinkat, dirFd, path, buffer, size);
}
