// SPDX-License-Identifier: MIT
#include "platform/linux/pci/pci_slots.h"

#include "platform/linux/pci/text_fact.h"

namespace kestrel::platform {
namespace {

// Finds a device's slot by cutting the function from its address and comparing the rest with the
// address file of each slot folder, stopping at the first match. A failed listing or read ends the
// search and leaves its path in `path`; a slot whose file is absent or holds no fact is passed by.
constexpr std::string_view kSlots = "sys/bus/pci/slots";
constexpr std::size_t kFunctionSuffix = 2;  // ".f"

}  // namespace

ReadResult<std::string> SlotOf(const FsRoot& root, std::string_view address, std::string& path) {
  // Keeps the subtraction below from wrapping around; "0000:01:00.0" then becomes "0000:01:00".
  if (address.size() <= kFunctionSuffix) return ReadResult<std::string>::Absent();
  const std::string_view device = address.substr(0, address.size() - kFunctionSuffix);
  const auto slots = root.ListDirectory(kSlots);
  if (slots.failed()) path = kSlots;
  if (!slots) return ReadResult<std::string>::Like(slots);
  for (const auto& slot : *slots) {
    if (slot.type != EntryType::kDirectory && slot.type != EntryType::kLink) continue;
    std::string file = std::string(kSlots).append("/").append(slot.name).append("/address");
    const auto read = root.ReadFile(file);
    if (read.failed()) {
      path = std::move(file);
      return ReadResult<std::string>::Like(read);
    }
    if (read && TextFact(*read) == device) return slot.name;
  }
  return ReadResult<std::string>::Absent();
}

}  // namespace kestrel::platform
