// SPDX-License-Identifier: MIT
#include "platform/linux/resolve_in_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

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

// The fallback: walks one component at a time, keeping the directories
// descended into so that ".." goes back up and stops at the root. Links are
// read and their targets walked in place of them, never opened as links.
UniqueFd OpenComponentWise(int rootFd, std::string_view path, int flags, Links links) {
  std::vector<UniqueFd> below;  // the directories below the root, innermost last
  const auto current = [&] { return below.empty() ? rootFd : below.back().get(); };
  std::deque<std::string> pending = PathComponents(path);
  int linksFollowed = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (!below.empty()) below.pop_back();
      continue;
    }
    if (const auto target = ReadLinkAt(current(), name)) {
      if (links == Links::kNever || ++linksFollowed > kMaxLinksFollowed) {
        errno = ELOOP;
        return {};
      }
      if (target->starts_with('/')) below.clear();
      const auto parts = PathComponents(*target);
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    if (errno != EINVAL) return {};
    // O_NOFOLLOW: a name swapped for a link since it was read fails here.
    if (pending.empty()) return UniqueFd(openat(current(), name.c_str(), flags | O_NOFOLLOW));
    UniqueFd next(openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return {};
    below.push_back(std::move(next));
  }
  return UniqueFd(openat(current(), ".", flags));
}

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

UniqueFd OpenInRoot(int rootFd, std::string_view path, int flags, Links links) {
  if (path.empty()) {  // as openat2 answers; the fallback alone would open the root
    errno = ENOENT;
    return {};
  }
  std::uint64_t resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  if (links == Links::kNever) resolve |= RESOLVE_NO_SYMLINKS;
  UniqueFd fd = OpenWithKernelOnly(rootFd, path, flags, resolve);
  if (fd || (errno != ENOSYS && errno != EPERM && errno != EAGAIN)) return fd;
  return OpenComponentWise(rootFd, path, flags, links);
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
