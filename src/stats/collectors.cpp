// SPDX-License-Identifier: MIT
// The eight property collectors share one shape: the presence check of the
// registry service, the property copy, the rendering, the hand-over to the
// dictionary, and the release of the value, then the service. Each collector
// is a row: property, key suffix, rendering.

#include <kestrel/kestrel.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "common/no_throw.h"
#include "common/value_text.h"
#include "locks/library_locks.h"
#include "stats/gpu_property.h"
#include "stats/hex.h"
#include "stats/index_table.h"

namespace kestrel {
namespace {

// Value text of a property value, or nullopt for no entry.
using Rendering = std::optional<std::string> (*)(PropertyValue value);

struct CollectorRow {
  const char* property;
  const char* suffix;
  Rendering render;
};

// Set as the value of a firmware version that is not of the data kind.
constexpr const char* kRetailFallback = "113-RETAIL--000";

// The bytes up to the first zero byte, never past the length. A length of 0
// gives no entry. With `otherKind`, the kind is tested and a value of another
// kind gives that text; without, such a value has no bytes and no entry.
std::optional<std::string> TextOf(PropertyValue value, std::optional<std::string> otherKind) {
  const std::int64_t length = PropertyValueGetLength(value);
  if (length <= 0) return std::nullopt;
  if (otherKind && !PropertyValueIsData(value)) return otherKind;
  const auto* bytes = reinterpret_cast<const char*>(PropertyValueGetBytePtr(value));
  if (bytes == nullptr) return std::nullopt;
  return std::string(TextUpToZero(bytes, static_cast<std::size_t>(length)));
}

std::optional<std::string> Text(PropertyValue value) { return TextOf(value, std::nullopt); }
std::optional<std::string> TextOrFallback(PropertyValue value) {
  return TextOf(value, kRetailFallback);
}
std::optional<std::string> Hex(PropertyValue value) { return DataHex(value); }
// A shorter value renders the bytes it has.
std::optional<std::string> HexFirstTwo(PropertyValue value) { return DataHex(value, 2); }

constexpr CollectorRow kEFIVersionB{"ATY,EFIVersionB", "_ATY_EFIVersionB", TextOrFallback};
constexpr CollectorRow kEFIVersionROMB{"ATY,EFIVersionROMB", "_ATY_EFIVersionROMB", TextOrFallback};
constexpr CollectorRow kEFIATYROM{"ATY,Rom#", "_ATY_ROM#", TextOrFallback};
constexpr CollectorRow kModel{"model", "_model", Text};
constexpr CollectorRow kEFIVersionROMBL{"ATY,EFIVersionROMBL", "_ATY_EFIVersionROMBL", Hex};
constexpr CollectorRow kEFIVersionFW{"ATY,EFIVersionFW", "_ATY_EFIVersionFW", Hex};
constexpr CollectorRow kRevID{"revision-id", "_revision-id", Hex};
constexpr CollectorRow kDevID{"device-id", "_device-id", HexFirstTwo};

// Adds at most one entry, "GFX" + pci_string + suffix, for `gpu`. Memory
// running out marks the dictionary failed: it lacks an entry it should hold.
void Collect(const CollectorRow& row, GPURosterGPU gpu, StatisticsDictionary dictionary) noexcept {
  const bool done = NoThrow(false, [&] {
    const std::lock_guard lock(StateLock());
    const GPUProperty property(gpu, row.property);
    if (property.value() == nullptr) return true;
    std::optional<std::string> text = row.render(property.value());
    if (!text) return true;
    std::string key = "GFX" + pci_string + row.suffix;
    // Both strings are complete before either string value exists, so
    // nothing can throw between their creation and the hand-over.
    StatisticsDictionarySetValue(dictionary, StringValueCreate(std::move(key)),
                                 StringValueCreate(std::move(*text)));
    return true;
  });
  if (!done) StatisticsDictionaryMarkFailed(dictionary);
}

}  // namespace
}  // namespace kestrel

using kestrel::Collect;

void get_gpu_DevID(GPURosterGPU gpu, StatisticsDictionary dictionary) {
  Collect(kestrel::kDevID, gpu, dictionary);
}
void get_gpu_RevID(GPURosterGPU gpu, StatisticsDictionary dictionary) {
  Collect(kestrel::kRevID, gpu, dictionary);
}
void get_gpu_model(GPURosterGPU gpu, StatisticsDictionary dictionary) {
  Collect(kestrel::kModel, gpu, dictionary);
}
void get_gpu_EFIVersionB(GPURosterGPU gpu, StatisticsDictionary dictionary) {
  Collect(kestrel::kEFIVersionB, gpu, dictionary);
}
void get_gpu_EFIVersionROMB(GPURosterGPU gpu, StatisticsDictionary dictionary) {
  Collect(kestrel::kEFIVersionROMB, gpu, dictionary);
}
void get_gpu_EFIATYROM(GPURosterGPU gpu, StatisticsDictionary dictionary) {
  Collect(kestrel::kEFIATYROM, gpu, dictionary);
}
void get_gpu_EFIVersionROMBL(GPURosterGPU gpu, StatisticsDictionary dictionary) {
  Collect(kestrel::kEFIVersionROMBL, gpu, dictionary);
}
void get_gpu_EFIVersionFW(GPURosterGPU gpu, StatisticsDictionary dictionary) {
  Collect(kestrel::kEFIVersionFW, gpu, dictionary);
}
