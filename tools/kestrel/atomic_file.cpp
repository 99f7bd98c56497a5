// SPDX-License-Identifier: MIT
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kestrel::cli {
namespace {

constexpr mode_t kNewFileMode = 0644;

std::pair<std::string, std::string> FolderAndName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

// The permissions the new file gets, or why `path` may not be replaced. The
// path itself is never followed nor opened, so a FIFO cannot block and a
// device is never written; renaming then replaces the entry, not what it names.
std::string TargetMode(const std::string& path, mode_t& mode) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    mode = kNewFileMode;
    return errno == ENOENT ? "" : std::strerror(errno);
  }
  mode = st.st_mode & 0777;
  if (S_ISREG(st.st_mode)) return "";
  return std::string(KindOf(st.st_mode)) + " is there, and only a regular file is replaced";
}

int WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes, sets the permissions (mkstemp makes the file private) and syncs.
int Fill(int fd, const std::string& bytes, mode_t mode) {
  if (const int error = WriteAll(fd, bytes)) return error;
  if (fchmod(fd, mode) != 0 || fsync(fd) != 0) return errno;
  return 0;
}

// The rename is durable once the folder is synced too.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::string WriteFileAtomically(const std::string& path, const std::string& bytes) {
  const auto [folder, name] = FolderAndName(path);
  if (name.empty()) return std::strerror(EISDIR);
  mode_t mode = kNewFileMode;
  if (std::string refusal = TargetMode(path, mode); !refusal.empty()) return refusal;
  std::string temporary = folder + "/." + name + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  int error = Fill(fd, bytes, mode);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return std::strerror(error);
  }
  SyncFolder(folder);
  return "";
}

}  // namespace kestrel::cli
