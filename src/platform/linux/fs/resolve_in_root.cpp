// SPDX-License-Identifier: MIT
#include "platform/linux/fs/resolve_in_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/fs/component_walk.h"

namespace kestrel::platform {
namespace {

// openat2 answers EAGAIN when a rename or a mount anywhere on the machine
// races with ".." resolution; after this many in a row that open walks the
// path component by component, which no such race can fail.
constexpr int kMaxKernelAttempts = 8;

long SystemOpenat2(int dirFd, const char* path, open_how* how, std::size_t size) {
  return syscall(SYS_openat2, dirFd, path, how, size);
}

// Any thread may resolve while another learns that the kernel lacks openat2.
std::atomic<Resolution> chosen = Resolution::kKernelFirst;
std::atomic<bool> kernelLacksOpenat2 = false;
std::atomic<KernelOpen> kernelOpen = SystemOpenat2;

// openat2 below `dirFd` as `resolve` says; -1 with errno ENOSYS where the
// kernel lacks it, EPERM where a system call filter refuses what it does not
// know, or EAGAIN when races kept it from resolving.
int OpenWithKernel(int dirFd, std::string_view path, int flags, std::uint64_t resolve) {
  char text[PATH_MAX];  // the kernel's own bound; no allocation for the copy
  if (path.size() >= sizeof text) {
    errno = ENAMETOOLONG;
    return -1;
  }
  path.copy(text, path.size());
  text[path.size()] = '\0';
  open_how how{};
  how.flags = static_cast<unsigned>(flags);
  how.resolve = resolve;
  const KernelOpen open = kernelOpen.load();
  long fd = -1;
  for (int attempt = 0; attempt < kMaxKernelAttempts; ++attempt) {
    fd = open(dirFd, text, &how, sizeof how);
    if (fd >= 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  return static_cast<int>(fd);
}

}  // namespace

UniqueFd OpenBelow(int dirFd, std::string_view path, int flags) {
  constexpr std::uint64_t kBelow =
      RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
  UniqueFd fd = OpenWithKernelOnly(dirFd, path, flags, kBelow);
  if (fd || (errno != ENOSYS && errno != EPERM && errno != EAGAIN)) return fd;
  // The walk with `dirFd` as its root: no link is followed, ".." stops there.
  return OpenComponentWise(dirFd, path, flags, Links::kNever, nullptr);
}

UniqueFd OpenInRoot(int rootFd, std::string_view path, int flags, Links links, ResolvedDirs* kept) {
  if (path.empty()) {  // as openat2 answers; the fallback alone would open the root
    errno = ENOENT;
    return {};
  }
  std::uint64_t resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  if (links == Links::kNever) resolve |= RESOLVE_NO_SYMLINKS;
  UniqueFd fd = OpenWithKernelOnly(rootFd, path, flags, resolve);
  if (fd || (errno != ENOSYS && errno != EPERM && errno != EAGAIN)) return fd;
  return OpenComponentWise(rootFd, path, flags, links, kept);
}

UniqueFd OpenWithKernelOnly(int dirFd, std::string_view path, int flags, std::uint64_t resolve) {
  if (chosen != Resolution::kKernelFirst || kernelLacksOpenat2) {
    errno = ENOSYS;
    return {};
  }
  const int fd = OpenWithKernel(dirFd, path, flags, resolve);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) kernelLacksOpenat2 = true;
  return UniqueFd(fd);
}

void SetResolution(Resolution resolution) { chosen = resolution; }

void SetKernelOpen(KernelOpen open) { kernelOpen = open != nullptr ? open : SystemOpenat2; }

std::optional<std::string> ReadLinkAt(int dirFd, const std::string& name) {
  char target[PATH_MAX];
  const ssize_t n = readlinkat(dirFd, name.c_str(), target, sizeof target);
  if (n < 0) return std::nullopt;
  if (static_cast<std::size_t>(n) == sizeof target) {
    errno = ENAMETOOLONG;  // possibly cut short: never resolve a partial target
    return std::nullopt;
  }
  return std::string(target, static_cast<std::size_t>(n));
}

std::deque<std::string> PathComponents(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::pair<std::string_view, std::string> ParentAndName(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  return {path.substr(0, slash), std::string(path.substr(slash + 1))};
}

}  // namespace kestrel::platform
