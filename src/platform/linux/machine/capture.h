// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_MACHINE_CAPTURE_H
#define KESTREL_PLATFORM_LINUX_MACHINE_CAPTURE_H

#include <cstddef>
#include <map>
#include <string>

#include "platform/linux/fs/fsroot.h"
#include "platform/linux/pci/pci_names.h"

namespace kestrel::platform {

// The PCI ID database is searched up to kMaxIdDatabaseBytes; a capture copies
// at most this much of it. Every other file is copied up to kMaxFileBytes,
// as it is read.
inline constexpr std::size_t kMaxCopiedDatabaseBytes = kMaxIdDatabaseBytes;

// Every path the platform opens in `root` when everything a report or a GPU
// listing can ask for is read (every GPU with every attribute property and
// every firmware node entry, the board identifier, the PCI ID database),
// with the most bytes to copy from each.
std::map<std::string, std::size_t> PathsRead(const FsRoot& root);

}  // namespace kestrel::platform

#endif
