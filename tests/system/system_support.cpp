// SPDX-License-Identifier: MIT
#include "system_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "fake_nvram.h"
#include "platform/linux/fs/fsroot.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

// An empty TMPDIR counts as unset: it would otherwise put the scratch folder directly under the
// root.
std::string TempBase() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

std::string FakeToolPath() { return FakeNvram::ToolDir() + ":/usr/bin:/bin"; }

ScratchDir::ScratchDir() {
  std::string pattern = TempBase() + "/kestrel-system-XXXXXX";
  // mkdtemp overwrites the six X's in place, so `pattern` holds the real name afterwards. A throw
  // here leaves no object, so the destructor never runs on an unset path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error code, remove_all reports failure instead of throwing, which would end the
  // program inside a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::string> SampleMachineNames() {
  std::vector<std::string> samples;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KESTREL_SOURCE_DIR) +
                                                               "/examples/machines")) {
    if (entry.is_directory()) samples.push_back(entry.path().filename().string());
  }
  std::sort(samples.begin(), samples.end());
  return samples;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AddDriverFiles(FixtureTree& tree, const std::string& dir, const std::string& driver,
                    const std::map<std::string, std::string>& files) {
  if (!driver.empty()) {
    tree.MakeDir("sys/bus/pci/drivers/" + driver);
    // The target resolves from `dir`, so it reaches sys/bus only when `dir` lies three levels
    // below sys.
    tree.Symlink(dir + "/driver", "../../../bus/pci/drivers/" + driver);
  }
  for (const auto& [file, text] : files) tree.WriteFile(dir + "/" + file, text + "\n");
}

}  // namespace kestrel::testing
