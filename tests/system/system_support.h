// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_SYSTEM_SYSTEM_SUPPORT_H
#define KESTREL_TESTS_SYSTEM_SYSTEM_SUPPORT_H

// What the system tests share: the paths the platform opens, the kestrel
// program run as a child, report entries, and scratch directories.

#include <kestrel/platform.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "entries.h"
#include "fixture_tree.h"
#include "open_log.h"
#include "program_runner.h"

namespace kestrel::testing {

// PATH with the fake nvram tool first, then the system's folders only.
std::string FakeToolPath();

// A fresh directory under TMPDIR (or /tmp), removed with everything in it
// when it goes. Failures throw std::runtime_error.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Path(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// The names of the shipped sample machines (examples/machines/*), sorted.
std::vector<std::string> SampleMachineNames();

// The bytes of a file; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Gives the device folder `dir` of `tree` what a driver publishes: a
// `driver` link to sys/bus/pci/drivers/<driver> (none for an empty name) and
// each of `files` (named relative to `dir`, e.g. "power/runtime_status")
// holding its text and the kernel's line feed.
void AddDriverFiles(FixtureTree& tree, const std::string& dir, const std::string& driver,
                    const std::map<std::string, std::string>& files);

}  // namespace kestrel::testing

#endif
