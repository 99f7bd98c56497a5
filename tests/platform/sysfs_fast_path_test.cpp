// SPDX-License-Identifier: MIT
// The reads on this machine's real sysfs: one open per attribute that crosses
// no mount and follows no link, the same answers as the checked path, and
// anything mounted over an attribute left to the checked path, so a FIFO
// there is never opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/fs/fsroot.h"
#include "platform/linux/fs/resolve_in_root.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;
using platform::FsRoot;

constexpr const char* kDevices = "sys/bus/pci/devices";
constexpr const char* kAttributes[] = {"class",         "vendor",       "device",
                                       "vbios_version", "no-such-file", "power/runtime_status"};

// The real machine's PCI device folders; empty where /sys is no sysfs.
std::vector<std::string> RealDevices() {
  struct statfs st;
  if (statfs("/sys", &st) != 0 || st.f_type != SYSFS_MAGIC) return {};
  std::vector<std::string> devices;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(std::string("/") + kDevices, error)) {
    devices.push_back(std::string(kDevices) + "/" + entry.path().filename().string());
  }
  return devices;
}

// The "/" root, opened as the connection opens it.
std::optional<FsRoot> OpenSlash(FsRoot::Reads reads) {
  unsetenv("KESTREL_FSROOT");
  return FsRoot::Open(reads);
}

struct Answer {
  bool failed;
  std::optional<std::string> bytes;
  bool operator==(const Answer&) const = default;
};

// What each device folder answers for each of a few attributes, read in
// the folder or (`byPath`) by their paths.
std::vector<Answer> ReadAll(FsRoot::Reads reads, bool byPath = false) {
  std::vector<Answer> answers;
  const auto root = OpenSlash(reads);
  if (!root) return answers;
  for (const auto& device : RealDevices()) {
    if (byPath) {
      for (const char* name : kAttributes) {
        auto read = root->ReadDeviceFile(device + "/" + name);
        answers.push_back({read.failed(), std::move(read).value()});
      }
      continue;
    }
    const auto dir = root->OpenDirectory(device);
    if (!dir) {
      answers.push_back({dir.failed(), std::nullopt});
      continue;
    }
    for (const char* name : kAttributes) {
      auto read = dir->ReadFile(name);
      answers.push_back({read.failed(), std::move(read).value()});
    }
  }
  return answers;
}

// An open that the kernel's openat2 made: the path it was given, and whether
// it was told to cross no mount (the sysfs fast path).
struct KernelOpen {
  std::string path;
  bool crossesNoMount;
  bool operator==(const KernelOpen&) const = default;
};

void PrintTo(const KernelOpen& open, std::ostream* out) {
  *out << open.path << (open.crossesNoMount ? " (crossing no mount)" : "");
}

// Every open that succeeded, in order. A mount or rename anywhere on the
// machine (other tests, other programs) makes the kernel answer EAGAIN; the
// counting open asks again, as a quiet machine would answer, so that the
// reads never fall back for a storm elsewhere and what is counted is the
// opens they meant.
std::vector<KernelOpen> opensMade;
long CountingOpen(int dirFd, const char* path, open_how* how, std::size_t size) {
  constexpr int kAttempts = 1 << 20;  // a storm of mounts passes long before
  long fd = -1;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fd = syscall(SYS_openat2, dirFd, path, how, size);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  if (fd >= 0) opensMade.push_back({path, (how->resolve & RESOLVE_NO_XDEV) != 0});
  return fd;
}

class SysfsFastPath : public ::testing::Test {
 protected:
  void SetUp() override {
    devices_ = RealDevices();
    if (devices_.empty()) GTEST_SKIP() << "/sys is not sysfs here, or lists no PCI device";
  }
  void TearDown() override { platform::SetKernelOpen(nullptr); }
  std::vector<std::string> devices_;
};

TEST_F(SysfsFastPath, GivesTheCheckedPathsAnswersInEveryResolution) {
  const auto fast = ReadAll(FsRoot::Reads::kDevices);
  ASSERT_FALSE(fast.empty());
  EXPECT_EQ(fast, ReadAll(FsRoot::Reads::kAny));
  EXPECT_EQ(fast, ReadAll(FsRoot::Reads::kDevices, true));
  const ScopedResolution stepwise(platform::Resolution::kComponentWise);
  EXPECT_EQ(fast, ReadAll(FsRoot::Reads::kDevices));
  EXPECT_EQ(fast, ReadAll(FsRoot::Reads::kDevices, true));
}

TEST_F(SysfsFastPath, OpensTheFolderAndEachFileOnceWithoutCrossingAMount) {
  platform::SetKernelOpen(CountingOpen);
  const auto root = OpenSlash(FsRoot::Reads::kDevices);
  ASSERT_TRUE(root);
  const std::string inSys = devices_.front().substr(std::string_view("sys/").size());
  opensMade.clear();
  const auto dir = root->OpenDirectory(devices_.front());
  ASSERT_TRUE(dir);
  const auto vendor = dir->ReadFile("vendor");
  ASSERT_TRUE(vendor);
  EXPECT_TRUE(vendor->starts_with("0x"));
  EXPECT_EQ(opensMade, (std::vector<KernelOpen>{{inSys, true}, {"vendor", true}}));
  // By path: the one open, no folder.
  opensMade.clear();
  EXPECT_EQ(root->ReadDeviceFile(devices_.front() + "/vendor").value(), *vendor);
  EXPECT_EQ(opensMade, (std::vector<KernelOpen>{{inSys + "/vendor", true}}));
  // The checked path for a tree not opened for the devices: nothing crosses
  // no mount.
  const auto plain = OpenSlash(FsRoot::Reads::kAny);
  ASSERT_TRUE(plain);
  opensMade.clear();
  EXPECT_EQ(plain->OpenDirectory(devices_.front())->ReadFile("vendor").value(), *vendor);
  for (const auto& open : opensMade) EXPECT_FALSE(open.crossesNoMount) << open.path;
}

// Child exit codes of the mount case.
constexpr int kPassed = 0;
constexpr int kCannotMount = 3;

// In a private mount namespace, a FIFO holding bytes is bind-mounted over a
// device's `vendor`; the read, through the folder or by path, must say absent, leave the bytes, and
// inotify must see no open of the FIFO.
int FifoOverAttribute(const std::string& scratch, const std::string& device) {
  const std::string fifo = scratch + "/fifo";
  const std::string target = "/" + device + "/vendor";
  if (mkfifo(fifo.c_str(), 0600) != 0) return 11;
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(fifo.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return kCannotMount;
  }
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (reader < 0 || writer < 0 || write(writer, "0x1234\n", 7) != 7) return 12;
  const int watch = inotify_init1(IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, fifo.c_str(), IN_OPEN) < 0) return 13;
  const auto root = OpenSlash(FsRoot::Reads::kDevices);
  if (!root) return 14;
  const auto dir = root->OpenDirectory(device);
  if (!dir) return 15;
  const auto vendor = dir->ReadFile("vendor");
  if (!vendor.absent()) return 16;
  if (!dir->ReadFile("device")) return 17;  // the files beside it still read
  if (!root->ReadDeviceFile(device + "/vendor").absent()) return 20;  // read without the folder
  if (!root->ReadDeviceFile(device + "/device")) return 21;
  char event[256];
  if (read(watch, event, sizeof event) >= 0) return 18;  // the FIFO was opened
  char bytes[8];
  if (read(reader, bytes, sizeof bytes) != 7) return 19;  // ...or read from
  return kPassed;
}

// Runs `body` in a child process with a scratch folder of its own, removed
// after; the child's exit code, or -1 when it did not exit.
int RunInChild(const std::function<int(const std::string& scratch)>& body) {
  char scratch[] = "/tmp/kestrel-mount-XXXXXX";
  if (mkdtemp(scratch) == nullptr) return -1;
  const pid_t child = fork();
  if (child == 0) _exit(body(scratch));
  int status = 0;
  const pid_t waited = child < 0 ? -1 : waitpid(child, &status, 0);
  fs::remove_all(scratch);
  return waited == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr const char* kNoMount = "this machine refuses a private mount namespace or a bind mount";

TEST_F(SysfsFastPath, LeavesAFifoMountedOverAnAttributeUnopened) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  for (const auto resolution :
       {platform::Resolution::kKernelFirst, platform::Resolution::kComponentWise}) {
    const int code = RunInChild([&](const std::string& scratch) {
      platform::SetResolution(resolution);
      return FifoOverAttribute(scratch, devices_.front());
    });
    if (code == kCannotMount) GTEST_SKIP() << kNoMount;
    EXPECT_EQ(code, kPassed) << ResolutionName(resolution);
  }
}

// A file of the real folder as the test reads it; none when it is not there.
std::optional<std::string> RealFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

Observed TextOrAbsent(const std::optional<std::string>& text) {
  return text && !text->empty() ? Observed::Text(*text) : Observed::Absent();
}

// In a private mount namespace a file saying "display controller" is
// bind-mounted over a device's `class`: the connection lists the device (the
// mount sends that one read to the checked path) and reads the rest of its
// folder on sysfs, each property as the real file has it.
int DeviceAsDisplayController(const std::string& scratch, const std::string& device) {
  const std::string klass = scratch + "/class";
  if (!(std::ofstream(klass) << "0x030000\n")) return 11;
  const std::string folder = "/" + device;
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(klass.c_str(), (folder + "/class").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return kCannotMount;
  }
  unsetenv("KESTREL_FSROOT");
  int failed = 20;
  for (const auto& [property, file] :
       {std::pair{"vendor-id", "vendor"}, {"device-id", "device"}, {"revision-id", "revision"}}) {
    ++failed;
    const auto text = RealFile(folder + "/" + file);
    if (!text) return failed;
    const auto id = static_cast<std::uint32_t>(std::stoul(*text, nullptr, 16));
    if (PropertyOfEachGpu(property) != std::vector{Observed::Data(LittleEndian32(id))}) {
      return failed;
    }
  }
  std::error_code noLink;
  const auto link = fs::read_symlink(folder + "/driver", noLink);
  const auto driver = link.empty() ? std::nullopt : std::optional(link.filename().string());
  const std::pair<const char*, Observed> texts[] = {
      {"power-state", TextOrAbsent(RealFile(folder + "/power_state"))},
      {"runtime-status", TextOrAbsent(RealFile(folder + "/power/runtime_status"))},
      {"driver", TextOrAbsent(driver)},
  };
  for (const auto& [property, expected] : texts) {
    ++failed;
    if (PropertyOfEachGpu(property) != std::vector{expected}) return failed;
  }
  return kPassed;
}

TEST_F(SysfsFastPath, ReadsADisplayControllersFolderAsItsFilesSay) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  for (const auto& device : devices_) {
    const auto klass = RealFile("/" + device + "/class");
    if (klass && klass->starts_with("0x03"))
      GTEST_SKIP() << "this machine has a display controller";
  }
  const int code = RunInChild([&](const std::string& scratch) {
    return DeviceAsDisplayController(scratch, devices_.front());
  });
  if (code == kCannotMount) GTEST_SKIP() << kNoMount;
  EXPECT_EQ(code, kPassed) << "the check that failed";
}

}  // namespace
}  // namespace kestrel::testing
