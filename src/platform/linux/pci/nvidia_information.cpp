// SPDX-License-Identifier: MIT
#include "platform/linux/pci/nvidia_information.h"

#include <utility>

#include "platform/linux/pci/text_fact.h"

namespace kestrel::platform {
namespace {

// Splits the driver's information text into lines, cuts each at its first colon, and keeps the
// values of three names. Trimmed takes the padding off both sides, then Value drops placeholders
// and overlong text. Nothing is reported as an error: what does not fit is simply absent.
constexpr std::string_view kBlank = " \t\r";

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

std::optional<std::string> Value(std::string_view text) {
  const auto fact = TextFact(text);
  if (!fact || fact->size() > kMaxInformationValueBytes) return std::nullopt;
  return std::string(*fact);
}

}  // namespace

NvidiaInformation ParseNvidiaInformation(std::string_view text) {
  NvidiaInformation found;
  bool videoBiosSeen = false;
  bool uuidSeen = false;
  bool firmwareSeen = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Only the first colon divides, so a value such as "0000:01:00.0" stays whole.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trimmed(line.substr(0, colon));
    const std::string_view value = Trimmed(line.substr(colon + 1));
    // The flag is set even when Value rejects the text, so a later line of the same name cannot
    // fill the gap.
    if (name == "Video BIOS" && !std::exchange(videoBiosSeen, true)) found.videoBios = Value(value);
    if (name == "GPU UUID" && !std::exchange(uuidSeen, true)) found.uuid = Value(value);
    if (name == "GPU Firmware" && !std::exchange(firmwareSeen, true)) {
      found.gpuFirmware = Value(value);
    }
  }
  return found;
}

}  // namespace kestrel::platform
