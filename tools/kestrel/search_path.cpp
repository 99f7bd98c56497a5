#include "search_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrel::cli {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string SearchPath() {
  const char* path = std::getenv("PATH");
  if (path != nullptr && *path != '\0') return path;
  const std::size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "";
  std::string fallback(size, '\0');
  confstr(_CS_PATH, fallback.data(), size);
  fallback.resize(size - 1);  // less the terminating zero byte
  return fallback;
}

std::optional<std::string> FindOnSearchPath(const std::string& name) {
  const std::string folders = SearchPath();
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && IsExecutableFile(folder + "/" + name)) return folder + "/" + name;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace kestrel::cli
