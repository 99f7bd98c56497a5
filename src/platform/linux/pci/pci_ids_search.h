// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_PCI_IDS_SEARCH_H
#define KESTREL_PLATFORM_LINUX_PCI_PCI_IDS_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel::platform {

// The text of a PCI ID database, handed to the search piece by piece, so that
// a search of a file reads only the parts it looks at.
class IdText {
 public:
  virtual ~IdText() = default;
  // The text from `offset` on: at least `count` bytes (more when it has them
  // at hand) unless the text ends sooner; empty at its end. Valid until the
  // next call.
  virtual std::string_view From(std::size_t offset, std::size_t count) = 0;
};

// The name of `device` of `vendor` in the text of a PCI ID database: the
// vendor's line ("vvvv  Name" at the start of a line), then the device's
// line ("\tdddd  Name") within that vendor's block, which ends at the next
// line that is not indented. Hexadecimal digits of either case; comments
// ("#"), blank lines, subsystem lines (two tabs) and the class section are
// passed over; a line ends at a line feed, a carriage return or the end of
// the text, and the name loses the white space around it. None when the
// database does not name the device. The vendor's line is found by a plain
// search for its digits; only the lines from there to the answer are
// looked at. The answer lies in `ids` (valid until its next call).
std::optional<std::string_view> FindDeviceName(IdText& ids, std::uint16_t vendor,
                                               std::uint16_t device);
// The same, in a text held whole.
std::optional<std::string_view> FindDeviceName(std::string_view ids, std::uint16_t vendor,
                                               std::uint16_t device);

}  // namespace kestrel::platform

#endif
