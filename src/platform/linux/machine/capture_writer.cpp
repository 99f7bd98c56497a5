// SPDX-License-Identifier: MIT
#include "platform/linux/machine/capture_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/linux/fs/resolve_in_root.h"

namespace kestrel::platform {
namespace {

using Kind = MachineCaptureEntry::Kind;

constexpr mode_t kDirectoryMode = 0755;
constexpr mode_t kFileMode = 0644;
constexpr std::size_t kCopyChunk = 16 * 1024;

// Whether the directory `fd` holds no entry; none when it cannot be listed.
std::optional<bool> IsEmpty(int fd) {
  // closedir closes the descriptor its stream was made from, so the stream gets a duplicate and
  // `fd` stays open for the caller. The two share one read position, which this listing moves.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::nullopt;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    close(copy);
    return std::nullopt;
  }
  std::optional<bool> empty = true;
  while (true) {
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) empty.reset();
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  closedir(dir);
  return empty;
}

// write may take fewer bytes than asked, so the rest is offered again until none is left.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

enum class Copied { kAll, kReadFailed, kWriteFailed };

// Up to `maxBytes` from `from` to `to`, counted in `bytes`.
Copied CopyBytes(int from, int to, std::size_t maxBytes, std::uint64_t& bytes) {
  char chunk[kCopyChunk];
  while (bytes < maxBytes) {
    // The last chunk is cut to the limit: with 20000 bytes allowed, the reads ask for at most
    // 16384 and then 3616. A short read does not end the copy; only a read of zero bytes or the
    // limit does.
    const auto want = std::min<std::uint64_t>(sizeof chunk, maxBytes - bytes);
    const ssize_t n = read(from, chunk, want);
    if (n == 0) return Copied::kAll;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Copied::kReadFailed;
    }
    if (!WriteAll(to, chunk, static_cast<std::size_t>(n))) return Copied::kWriteFailed;
    bytes += static_cast<std::uint64_t>(n);
  }
  return Copied::kAll;
}

}  // namespace

MachineCaptureOutcome CaptureWriter::Open(const std::string& directory) {
  // An existing directory is accepted here and must then prove empty; an existing file fails the
  // O_DIRECTORY open below.
  if (mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
    return MachineCaptureOutcome::kCannotMake;
  }
  dir_ = UniqueFd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_) return MachineCaptureOutcome::kCannotMake;
  const auto empty = IsEmpty(dir_.get());
  if (!empty) return MachineCaptureOutcome::kCannotMake;
  return *empty ? MachineCaptureOutcome::kCaptured : MachineCaptureOutcome::kNotEmpty;
}

// The parent must have been made already, so steps have to come from the top down. Links in the
// copy are not followed while finding it.
bool CaptureWriter::Make(const FsRoot& root, const PathStep& step, std::size_t maxBytes) {
  const auto [parent, name] = ParentAndName(step.path);
  const UniqueFd dir =
      OpenInRoot(dir_.get(), parent, O_PATH | O_DIRECTORY | O_CLOEXEC, Links::kNever);
  if (!dir) return false;
  switch (step.kind) {
    case Kind::kDirectory:
      // Paths share folders, so a step may come up again. An existing name counts as success but
      // is not added to `made_` a second time.
      if (mkdirat(dir.get(), name.c_str(), kDirectoryMode) != 0) return errno == EEXIST;
      made_.push_back({Kind::kDirectory, step.path, {}, 0});
      return true;
    case Kind::kLink:
      if (symlinkat(step.target.c_str(), dir.get(), name.c_str()) != 0) return errno == EEXIST;
      made_.push_back({Kind::kLink, step.path, step.target, 0});
      return true;
    case Kind::kFile:
      return MakeFile(root, dir.get(), name, step, maxBytes);
  }
  return true;
}

bool CaptureWriter::MakeFile(const FsRoot& root, int dir, const std::string& name,
                             const PathStep& step, std::size_t maxBytes) {
  // O_EXCL makes an existing name fail with EEXIST, so a file copied earlier is neither
  // overwritten nor listed twice.
  const auto create = [&] {
    return UniqueFd(
        openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  };
  if (maxBytes == kPresenceOnly) {
    if (!create()) return errno == EEXIST;
    made_.push_back({Kind::kFile, step.path, {}, 0});
    return true;
  }
  // Opened before the copy is created, so a source that cannot be opened leaves no empty file
  // behind.
  const auto from = root.OpenRegularFile(step.path);
  if (!from) return true;  // unreadable here, so absent for the platform too
  const UniqueFd to = create();
  if (!to) return errno == EEXIST;
  std::uint64_t bytes = 0;
  const Copied copied = CopyBytes(from->get(), to.get(), maxBytes, bytes);
  if (copied == Copied::kAll) {
    made_.push_back({Kind::kFile, step.path, {}, bytes});
    return true;
  }
  // No part of a file stays behind. One that could not be read is absent
  // to the platform too; one that could not be written stops the capture.
  const int error = errno;
  // unlinkat may change errno, which Capture reports when Make answers false, so the write's error
  // is put back afterwards.
  unlinkat(dir, name.c_str(), 0);
  errno = error;
  return copied == Copied::kReadFailed;
}

}  // namespace kestrel::platform
