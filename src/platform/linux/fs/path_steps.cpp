// SPDX-License-Identifier: MIT
#include "platform/linux/fs/path_steps.h"

#include <cstddef>
#include <deque>
#include <optional>

#include "platform/linux/fs/resolve_in_root.h"

namespace kestrel::platform {
namespace {

using Kind = MachineCaptureEntry::Kind;

// A component still to walk, and the link step whose target it came from.
struct Pending {
  std::string name;
  std::optional<std::size_t> link;
};

class Walk {
 public:
  // `absoluteInRoot`: an absolute link leads from the root, as a read
  // resolves it, rather than out of it.
  Walk(const FsRoot& root, bool absoluteInRoot) : root_(root), absoluteInRoot_(absoluteInRoot) {}

  std::vector<PathStep> To(std::string_view path) {
    WalkAll(path);
    return std::move(steps_);
  }

  ReadResult<std::string> DirectoryAt(std::string_view path) {
    const bool reached = WalkAll(path);
    if (error_ != 0) return ReadResult<std::string>::Failed(error_);
    if (!reached) return ReadResult<std::string>::Absent();
    std::string here = Here();
    if (!here.empty()) here.pop_back();
    return here;
  }

 private:
  // Walks the whole path; false when the walk ended before its end.
  bool WalkAll(std::string_view path) {
    for (auto& part : PathComponents(path)) pending_.push_back({std::move(part), std::nullopt});
    while (!pending_.empty()) {
      Pending next = std::move(pending_.front());
      pending_.pop_front();
      if (!Take(next)) return false;
    }
    return true;
  }

  // Walks one component; false when the walk ends there.
  bool Take(const Pending& next) {
    if (next.name == ".") return true;
    if (next.name == "..") return Up(next);
    const std::string rel = Here() + next.name;
    const auto type = root_.EntryTypeOf(rel);
    if (!type) {
      error_ = type.error();
      return false;
    }
    switch (*type) {
      case EntryType::kDirectory:
        steps_.push_back({Kind::kDirectory, rel, {}});
        at_.push_back(next.name);
        return true;
      case EntryType::kRegular:
        if (pending_.empty()) steps_.push_back({Kind::kFile, rel, {}});
        return false;
      case EntryType::kLink:
        return Follow(rel);
      case EntryType::kOther:
        return false;
    }
    return false;
  }

  bool Up(const Pending& next) {
    if (!at_.empty()) {
      at_.pop_back();
      return true;
    }
    if (!next.link) return true;  // the path itself: ".." stops at the root
    steps_.resize(*next.link);    // its link leads out of the root
    return false;
  }

  bool Follow(const std::string& rel) {
    const auto target = root_.ReadLink(rel);
    error_ = target.error();
    if (!target || (target->starts_with('/') && !absoluteInRoot_)) return false;
    if (++linksFollowed_ > kMaxLinksFollowed) return false;
    if (target->starts_with('/')) at_.clear();
    steps_.push_back({Kind::kLink, rel, *target});
    const std::size_t link = steps_.size() - 1;
    auto parts = PathComponents(*target);
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
      pending_.push_front({std::move(*part), link});
    }
    return true;
  }

  // The directory reached so far, with a trailing "/" unless it is the root.
  std::string Here() const {
    std::string here;
    for (const auto& name : at_) here.append(name).append("/");
    return here;
  }

  const FsRoot& root_;
  bool absoluteInRoot_;
  std::deque<Pending> pending_;
  std::vector<std::string> at_;
  std::vector<PathStep> steps_;
  int linksFollowed_ = 0;
  int error_ = 0;  // the errno of a step that could not be looked at
};

}  // namespace

std::vector<PathStep> StepsTo(const FsRoot& root, std::string_view path) {
  return Walk(root, false).To(path);
}

ReadResult<std::string> DirectoryReached(const FsRoot& root, std::string_view path) {
  return Walk(root, true).DirectoryAt(path);
}

}  // namespace kestrel::platform
