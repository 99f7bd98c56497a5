// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_DEVICE_FILES_H
#define KESTREL_PLATFORM_LINUX_DEVICE_FILES_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/fs/fsroot.h"
#include "platform/linux/fs/read_result.h"

namespace kestrel::platform {

// The files of a PCI device's folder that may ever be opened: the kernel
// answers each from what it keeps in memory, whatever the device's power
// state (numa_node, boot_vga, boot_display, d3cold_allowed: drivers/pci/
// pci-sysfs.c; removable: drivers/base/core.c; power/control:
// drivers/base/power/sysfs.c; amdgpu's mem_info_vram_total and
// mem_info_vram_vendor: amdgpu_vram_mgr.c, fw_version/*_fw_version:
// amdgpu_ucode.c). The links
// `driver`, `physfn` and `iommu_group` (drivers/iommu/iommu.c) are read,
// never followed. Everything else there is never opened, whoever asks: config,
// rom and resource* are the device itself, and *_link_speed, *_link_width,
// gpu_busy_percent, gpu_metrics, board_info, pcie_replay_count, hwmon (like
// /dev/dri/* and debugfs outside the folder) resume a sleeping GPU or read
// its registers to answer; the board files (BoardFile below) are only looked
// at, never opened.
enum class DeviceAttribute : unsigned char {
  kClass,
  kVendor,
  kDevice,
  kSubsystemVendor,
  kSubsystemDevice,
  kRevision,
  kPowerState,     // D0 .. D3cold
  kRuntimeStatus,  // active, suspended, ...
  kVbiosVersion,   // amdgpu: the ROM's part number
  kVbiosBuild,     // amdgpu
  kUniqueId,       // amdgpu
  kProductName,    // amdgpu, from the board's FRU EEPROM
  kProductNumber,
  kSerialNumber,
  kVramTotal,  // amdgpu, bytes in decimal
  kNumaNode,
  kBootVga,
  kBootDisplay,  // 6.18 and later
  kRemovable,
  kD3coldAllowed,
  kPowerControl,  // power/control: auto, on
  kVramVendor,    // amdgpu
};
inline constexpr std::size_t kDeviceAttributeCount =
    static_cast<std::size_t>(DeviceAttribute::kVramVendor) + 1;

// The attribute of the file `name` of a device folder; none for a name that
// is never opened.
std::optional<DeviceAttribute> AttributeOfFile(std::string_view name);

// Files of a PCI device's folder whose presence is looked at (fstatat, no
// open): amdgpu creates each only for a board of its own, never for an APU's
// graphics but a datacenter APU's (drivers/gpu/drm/amd/amdgpu/amdgpu_device.c:
// board_info; drivers/gpu/drm/amd/pm/amdgpu_pm.c: mem_busy_percent,
// pp_features). Reading any of them resumes the GPU.
enum class BoardFile : unsigned char { kBoardInfo, kMemBusyPercent, kPpFeatures };
inline constexpr BoardFile kBoardFiles[] = {BoardFile::kBoardInfo, BoardFile::kMemBusyPercent,
                                            BoardFile::kPpFeatures};
// The file's name in the device folder.
std::string_view BoardFileName(BoardFile file);

// The file's name in the device folder ("power/runtime_status" for one).
std::string_view FileName(DeviceAttribute attribute);

// A PCI device's folder; the one way its files are reached. Only the listed
// files, amdgpu's fw_version folder, the `driver`, `physfn` and
// `iommu_group` links (read, never followed), the board
// files (looked at, never opened) and the firmware node (`of_node`, a link
// into the device tree) can be named.
class DeviceFolder {
 public:
  // The folder `path`: held open on a file tree, absent when it is no
  // directory. On real sysfs only named: most devices are read for their
  // class alone, which one open by its path reads; the folder is opened once
  // a second file of it is read, or its `driver` link.
  static ReadResult<DeviceFolder> Open(const FsRoot& root, std::string path);
  const std::string& path() const { return named_.empty() ? dir_->path() : named_; }

  // The file's bytes; absent when it is no regular file.
  ReadResult<std::string> Read(const FsRoot& root, DeviceAttribute attribute) const;
  // What the file's name stands for, looked at without opening it or
  // following a link: for telling a file that is not there from something
  // that is no regular file where Read answered absent.
  ReadResult<EntryType> TypeOf(const FsRoot& root, DeviceAttribute attribute) const;
  // The last name of the `driver` link's target ("amdgpu").
  ReadResult<std::string> Driver(const FsRoot& root) const;
  // The last name of the `physfn` link's target, which an SR-IOV virtual
  // function has on its host: its physical function's address.
  ReadResult<std::string> PhysicalFunction(const FsRoot& root) const;
  // The last name of the `iommu_group` link's target: the group's number.
  ReadResult<std::string> IommuGroup(const FsRoot& root) const;
  // amdgpu's firmware versions, fw_version/<component>_fw_version, as
  // (component, file bytes) in name order; absent without the folder.
  // `failedPath`: what could not be read, when something could not.
  ReadResult<std::vector<std::pair<std::string, std::string>>> FirmwareVersions(
      const FsRoot& root, std::string& failedPath) const;
  // Whether the folder holds `file`, seen without opening it.
  ReadResult<bool> Has(const FsRoot& root, BoardFile file) const;
  // The bytes of the firmware node's property `name`, a file directly in the
  // node; absent for a name that would lead anywhere else or that is never
  // opened in a device folder, and for every name when the node leads
  // anywhere but into the device tree or a folder of its own (see
  // device_files.cpp).
  ReadResult<std::string> ReadNodeFile(const FsRoot& root, std::string_view name) const;
  // The firmware node's entries, but those ReadNodeFile never answers.
  ReadResult<std::vector<DirectoryEntry>> ListNode(const FsRoot& root) const;

 private:
  explicit DeviceFolder(Directory dir) : dir_(std::move(dir)) {}
  explicit DeviceFolder(std::string named) : named_(std::move(named)) {}
  // The folder held open, opened now if it was only named.
  ReadResult<const Directory*> Opened(const FsRoot& root) const;
  // The last name of the target of the link `name`.
  ReadResult<std::string> LinkName(const FsRoot& root, const char* name) const;
  // Whether the device's firmware node, if it has one, may be read; judged
  // (JudgeNode) once per connection.
  ReadResult<bool> NodeMayBeRead(const FsRoot& root) const;
  ReadResult<bool> JudgeNode(const FsRoot& root) const;

  // A connection is used by one thread at a time, so the folder opened late
  // needs no lock.
  mutable std::optional<Directory> dir_;
  mutable std::optional<ReadResult<bool>> node_;
  std::string named_;                // on real sysfs: the folder's path
  mutable bool readByPath_ = false;  // on real sysfs: a file was read by its path
};

// The NVIDIA driver's summary of the GPU at `address` ("0000:01:00.0"). Its
// read takes a power reference on the GPU: only for one that is awake.
std::string NvidiaInformationPath(std::string_view address);

}  // namespace kestrel::platform

#endif
