// SPDX-License-Identifier: MIT
// GPURosterCaptureMachine, the one exported function that is not with the
// roster functions in roster.cpp: it reads the sysfs tree itself, under no
// backend, so that a backend a test installs never changes what is copied.
// Capture keeps no list of its own of what the platform reads: it watches the
// platform's own modules read everything, then copies what they opened.

#include "platform/linux/machine/capture.h"

#include <kestrel/platform.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "common/no_throw.h"
#include "platform/linux/fs/path_steps.h"
#include "platform/linux/machine/capture_writer.h"
#include "platform/linux/pci/gpu_properties.h"
#include "platform/linux/pci/pci_devices.h"
#include "platform/linux/pci/pci_names.h"
#include "platform/linux/registry/registry_tree.h"

namespace kestrel::platform {
namespace {

// The property the board configuration searches for.
constexpr std::string_view kBoardIdProperty = "board-id";

// Records every path opened while it lives, and hands each on to the
// observer that was installed before.
class OpenRecorder {
 public:
  explicit OpenRecorder(std::map<std::string, std::size_t>& paths) : paths_(paths) {
    previous_ = SetOpenObserver([this](std::string_view path) {
      paths_.emplace(path, kMaxFileBytes);
      if (previous_) previous_(path);
    });
  }
  ~OpenRecorder() { SetOpenObserver(std::move(previous_)); }
  OpenRecorder(const OpenRecorder&) = delete;
  OpenRecorder& operator=(const OpenRecorder&) = delete;

 private:
  std::map<std::string, std::size_t>& paths_;
  OpenObserver previous_;
};

void ReadGpu(GpuProperties& gpu) {
  std::vector<std::string> names;
  for (const auto name : AttributePropertyNames()) names.emplace_back(name);
  if (const auto node = gpu.folder().ListNode(gpu.root())) {
    for (const auto& entry : *node) names.push_back(entry.name);
  }
  for (const auto& name : names) PropertyValueRelease(gpu.Copy(name));
  gpu.Discrete();
}

// The board files the GPU's folder holds, which the rule for discrete GPUs
// looks at without opening them.
void AddBoardFiles(const GpuProperties& gpu, std::map<std::string, std::size_t>& paths) {
  for (const BoardFile file : kBoardFiles) {
    if (gpu.folder().Has(gpu.root(), file).value().value_or(false)) {
      paths.emplace(std::string(gpu.folder().path()).append("/").append(BoardFileName(file)),
                    kPresenceOnly);
    }
  }
}

void ReadBoardId(const FsRoot& root) {
  if (const auto entry = FindRegistryRoot(root)) {
    PropertyValueRelease(
        SearchRegistry(root, *entry, kBoardIdProperty, true).value().value_or(nullptr));
  }
}

// NVIDIA's information file is copied through the gate it was read
// through, looked at again just before the copy reads it: the GPU may have
// fallen asleep since. Every other file may be read at any time.
bool MayCopyNow(const FsRoot& root, const std::string& path) {
  constexpr std::string_view kPrefix = "proc/driver/nvidia/gpus/";
  if (!path.starts_with(kPrefix)) return true;
  const std::string address =
      path.substr(kPrefix.size(), path.find('/', kPrefix.size()) - kPrefix.size());
  if (path != NvidiaInformationPath(address)) return true;
  const auto folder = DeviceFolder::Open(root, "sys/bus/pci/devices/" + address);
  return folder && NvidiaGateOpen(root, *folder);
}

MachineCaptureResult Answer(MachineCaptureOutcome outcome, int error, std::string path,
                            std::vector<MachineCaptureEntry> made = {}) {
  MachineCaptureResult result;
  result.outcome = outcome;
  result.error = error;
  result.failedPath = std::move(path);
  result.entries = std::move(made);
  return result;
}

MachineCaptureResult Capture(const std::string& directory) {
  const auto root = FsRoot::Open();
  if (!root) return Answer(MachineCaptureOutcome::kNoRoot, errno, {});
  CaptureWriter writer;
  if (const auto ready = writer.Open(directory); ready != MachineCaptureOutcome::kCaptured) {
    const int error = ready == MachineCaptureOutcome::kCannotMake ? errno : 0;
    return Answer(ready, error, directory);
  }
  for (const auto& [path, maxBytes] : PathsRead(*root)) {
    if (!MayCopyNow(*root, path)) continue;
    for (const auto& step : StepsTo(*root, path)) {
      if (!writer.Make(*root, step, maxBytes)) {
        const int error = errno;
        return Answer(MachineCaptureOutcome::kFailed, error, step.path, std::move(writer.made()));
      }
    }
  }
  return Answer(MachineCaptureOutcome::kCaptured, 0, {}, std::move(writer.made()));
}

}  // namespace

std::map<std::string, std::size_t> PathsRead(const FsRoot& root) {
  std::map<std::string, std::size_t> paths;
  {
    const OpenRecorder recorder(paths);
    if (auto controllers = ListDisplayControllers(root)) {
      DeviceNames names(root);
      ReadFailures unread;  // a file that cannot be read is left out, as absent
      for (auto& controller : *controllers) {
        GpuProperties gpu(std::move(controller), root, names, unread);
        ReadGpu(gpu);
        AddBoardFiles(gpu, paths);
      }
    }
    ReadBoardId(root);
  }
  // Opened anew: the names read above may have come from the name cache.
  if (const auto database = OpenIdDatabase(root)) paths[database->path] = kMaxCopiedDatabaseBytes;
  return paths;
}

}  // namespace kestrel::platform

MachineCaptureResult GPURosterCaptureMachine(const std::string& directory) {
  MachineCaptureResult outOfMemory;
  outOfMemory.error = ENOMEM;
  return kestrel::NoThrow(std::move(outOfMemory),
                          [&] { return kestrel::platform::Capture(directory); });
}
