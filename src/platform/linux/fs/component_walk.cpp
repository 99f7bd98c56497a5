// SPDX-License-Identifier: MIT
#include "platform/linux/fs/component_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

namespace kestrel::platform {
namespace {

UniqueFd FailedWith(int error) {
  errno = error;
  return {};
}

// An open refused this way may have met a link (O_NOFOLLOW).
bool MayBeLink(int error) { return error == ELOOP || error == ENOTDIR; }

// O_PATH without O_DIRECTORY and with O_NOFOLLOW opens a link itself rather
// than refusing it.
bool OpensLinkItself(int flags) { return (flags & O_PATH) != 0 && (flags & O_DIRECTORY) == 0; }

// The fallback: walks one component at a time, keeping the directories
// descended into so that ".." goes back up and stops at the root. Links are
// read and their targets walked in place of them, never opened as links.
// The path still to walk and the directory reached are kept as text in
// buffers made once per open, so a step allocates nothing; directories that
// `kept` holds are not walked again.
class ComponentWalk {
 public:
  ComponentWalk(int rootFd, ResolvedDirs* kept) : rootFd_(rootFd), kept_(kept) {
    pending_.reserve(2 * PATH_MAX);
    spare_.reserve(2 * PATH_MAX);
    reached_.reserve(PATH_MAX);
  }
  ~ComponentWalk() {
    while (!levels_.empty()) Up();
  }
  ComponentWalk(const ComponentWalk&) = delete;
  ComponentWalk& operator=(const ComponentWalk&) = delete;

  UniqueFd Open(std::string_view path, int flags, Links links) {
    pending_.assign(path);
    int linksFollowed = 0;
    char name[NAME_MAX + 1];
    while (true) {
      const Next next = TakeComponent(name);
      if (next == Next::kNone) break;
      if (next == Next::kTooLong) return FailedWith(ENAMETOOLONG);
      const bool last = at_ == pending_.size();
      if (std::string_view(name) == ".") continue;
      if (std::string_view(name) == "..") {
        Up();
        continue;
      }
      if (const int dir = KeptBelow(name); dir >= 0) {
        if (last) return UniqueFd(openat(dir, ".", flags));
        continue;
      }
      // Nearly every name is no link: it is opened first, and only a name
      // that refuses (O_NOFOLLOW) is read as a link. In a folder known to
      // hold links, and for an open that would take a link itself, the name
      // is read first.
      const bool linkOpens = last && OpensLinkItself(flags);
      if (!linkOpens && !CurrentHoldsLinks()) {
        if (last) {
          UniqueFd fd(openat(Current(), name, flags | O_NOFOLLOW));
          if (fd || !MayBeLink(errno)) return fd;
        } else if (Down(name)) {
          continue;
        } else if (!MayBeLink(errno)) {
          return {};
        }
        const int refused = errno;
        const Link link = FollowLink(name, links, linksFollowed);
        if (link == Link::kFailed) return {};
        // No link: the open's own answer stands.
        if (link == Link::kNone) return FailedWith(refused);
        continue;
      }
      const Link link = FollowLink(name, links, linksFollowed);
      if (link == Link::kFailed) return {};
      if (link == Link::kFollowed) continue;
      // O_NOFOLLOW: a name swapped for a link since it was read fails here.
      if (last) return UniqueFd(openat(Current(), name, flags | O_NOFOLLOW));
      if (!Down(name)) return {};
    }
    return UniqueFd(openat(Current(), ".", flags));
  }

 private:
  enum class Next { kName, kNone, kTooLong };
  enum class Link { kFollowed, kNone, kFailed };

  // Reads `name` as a link and walks its target in its place; kNone (errno
  // EINVAL) when it is no link, kFailed with errno otherwise. A folder where
  // a link was met is noted as holding links.
  Link FollowLink(const char* name, Links links, int& linksFollowed) {
    char target[PATH_MAX];
    const ssize_t n = readlinkat(Current(), name, target, sizeof target);
    if (n < 0) return errno == EINVAL ? Link::kNone : Link::kFailed;
    if (kept_ != nullptr && !levels_.empty() && !levels_.back().owned) kept_->NoteLinks(reached_);
    if (links == Links::kNever || ++linksFollowed > kMaxLinksFollowed) return Refused(ELOOP);
    // Possibly cut short: never resolve a partial target.
    if (static_cast<std::size_t>(n) == sizeof target) return Refused(ENAMETOOLONG);
    Walk({target, static_cast<std::size_t>(n)});
    return Link::kFollowed;
  }

  static Link Refused(int error) {
    errno = error;
    return Link::kFailed;
  }

  // Whether the folder reached is a kept one where a link was met.
  bool CurrentHoldsLinks() const {
    return kept_ != nullptr && !levels_.empty() && !levels_.back().owned &&
           kept_->HoldsLinks(reached_);
  }
  struct Level {
    int fd;
    bool owned;
  };

  // Copies the next component of the path into `name`; at_ then points past it.
  Next TakeComponent(char (&name)[NAME_MAX + 1]) {
    while (at_ < pending_.size() && pending_[at_] == '/') ++at_;
    if (at_ == pending_.size()) return Next::kNone;
    const std::size_t end = std::min(pending_.find('/', at_), pending_.size());
    const std::size_t length = end - at_;
    if (length > NAME_MAX) return Next::kTooLong;
    pending_.copy(name, length, at_);
    name[length] = '\0';
    at_ = end;
    while (at_ < pending_.size() && pending_[at_] == '/') ++at_;
    return Next::kName;
  }

  // Walks `target` in place of the link just read, then what was left.
  void Walk(std::string_view target) {
    if (target.starts_with('/')) {
      while (!levels_.empty()) Up();
    }
    spare_.assign(target).append("/").append(std::string_view(pending_).substr(at_));
    pending_.swap(spare_);
    at_ = 0;
  }

  int Current() const { return levels_.empty() ? rootFd_ : levels_.back().fd; }

  void Up() {
    if (levels_.empty()) return;
    if (levels_.back().owned) close(levels_.back().fd);
    levels_.pop_back();
    const auto slash = reached_.rfind('/');
    reached_.resize(slash == std::string::npos ? 0 : slash);
  }

  void Reach(const char* name) {
    if (!reached_.empty()) reached_.push_back('/');
    reached_.append(name);
  }

  // The kept directory `name` in the current one, entered; -1 when not kept.
  int KeptBelow(const char* name) {
    if (kept_ == nullptr) return -1;
    const std::size_t before = reached_.size();
    Reach(name);
    const int dir = kept_->Find(reached_);
    if (dir < 0) {
      reached_.resize(before);
      return -1;
    }
    levels_.push_back({dir, false});
    return dir;
  }

  bool Down(const char* name) {
    UniqueFd next(openat(Current(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return false;
    Reach(name);
    const bool keep = kept_ != nullptr && kept_->Keep(reached_, next);
    // Owned by the level only once it stands: a push that runs out of memory
    // leaves `next` to close it.
    levels_.push_back({keep ? kept_->Find(reached_) : next.get(), !keep});
    if (!keep) next.Release();
    return true;
  }

  int rootFd_;
  ResolvedDirs* kept_;
  std::string pending_;  // the path still to walk, from at_
  std::size_t at_ = 0;
  std::string spare_;
  std::string reached_;  // the directory reached, from the root, without links
  std::vector<Level> levels_;
};

}  // namespace

UniqueFd OpenComponentWise(int rootFd, std::string_view path, int flags, Links links,
                           ResolvedDirs* kept) {
  return ComponentWalk(rootFd, kept).Open(path, flags, links);
}

}  // namespace kestrel::platform
