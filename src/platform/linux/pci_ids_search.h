// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_IDS_SEARCH_H
#define KESTREL_PLATFORM_LINUX_PCI_IDS_SEARCH_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel::platform {

// The name of `device` of `vendor` in the text of a PCI ID database: the
// vendor's line ("vvvv  Name" at the start of a line), then the device's
// line ("\tdddd  Name") within that vendor's block, which ends at the next
// line that is not indented. Hexadecimal digits of either case; comments
// ("#"), blank lines, subsystem lines (two tabs) and the class section are
// passed over; a line ends at a line feed, a carriage return or the end of
// the text, and the name loses the white space around it. None when the
// database does not name the device. Only the lines up to the answer are
// looked at.
std::optional<std::string_view> FindDeviceName(std::string_view ids, std::uint16_t vendor,
                                               std::uint16_t device);

}  // namespace kestrel::platform

#endif
