// SPDX-License-Identifier: MIT
#include "listing/gpu_listing.h"

#include <kestrel/platform.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "stats/index_rule.h"

namespace kestrel::listing {
namespace {

// Enumeration is complete when a connection opens on Linux; the wait is
// asked for all the same, with the reports' timeout (milliseconds).
constexpr std::int32_t kPublishTimeoutMs = 240000;

using Value = std::unique_ptr<PropertyValueObject, decltype(&PropertyValueRelease)>;

// The copied property belongs to the caller, and the returned Value releases it. It may be null
// when there is no such property, so what reads it must test for that first.
Value Property(GPURosterGPU gpu, const char* name) {
  return Value(GPURosterGPUCopyProperty(gpu, 0, name), &PropertyValueRelease);
}

// The bytes of a data value with at least one byte; none otherwise.
std::optional<std::string> DataOf(const Value& value) {
  if (value == nullptr || !PropertyValueIsData(value.get())) return std::nullopt;
  const std::int64_t length = PropertyValueGetLength(value.get());
  const std::uint8_t* bytes = PropertyValueGetBytePtr(value.get());
  if (length <= 0 || bytes == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// Reads up to `most` bytes, or fewer when the value is shorter. With `most` 2, the bytes 86 15 00
// 00 (hex) give 0x1586. `most` must not exceed 4, or the shifts would push bytes out of the 32-bit
// result.
std::optional<std::uint32_t> LittleEndian(const Value& value, std::size_t most) {
  const auto bytes = DataOf(value);
  if (!bytes) return std::nullopt;
  std::uint32_t number = 0;
  const std::size_t count = std::min(bytes->size(), most);
  // Runs from the last byte used down to byte 0, testing before it decrements, so the unsigned
  // counter ends the loop at zero. The cast to unsigned char keeps a byte of 0x80 or more from
  // being sign-extended over the bytes already gathered.
  for (std::size_t i = count; i-- > 0;)
    number = number << 8 | static_cast<unsigned char>((*bytes)[i]);
  return number;
}

// Data that begins with a zero byte gives an empty text, not none. Data without a zero byte is
// kept whole, as the string's own terminator stops strlen.
std::optional<std::string> TextOf(const Value& value) {
  auto bytes = DataOf(value);
  if (!bytes) return std::nullopt;
  bytes->resize(std::strlen(bytes->c_str()));  // up to the first zero byte
  return bytes;
}

template <typename T>
std::optional<T> NumberIn(const std::optional<std::string>& text, int base = 10) {
  if (!text) return std::nullopt;
  T number{};
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, number, base);
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

// The facts the listing also carries in fields of their own, by the
// table's key; a row with a field names one here (checked below).
struct TextField {
  std::string_view key;
  std::optional<std::string> GpuListing::*field;
};
constexpr TextField kTextFields[] = {
    {"model", &GpuListing::model},
    {"driver", &GpuListing::driver},
    {"power_state", &GpuListing::powerState},
    {"runtime_status", &GpuListing::runtimeStatus},
    {"rom_version", &GpuListing::romVersion},
    {"rom_part_number", &GpuListing::romPartNumber},
    {"rom_build", &GpuListing::romBuild},
    {"unique_id", &GpuListing::uniqueId},
    {"product_name", &GpuListing::productName},
    {"product_number", &GpuListing::productNumber},
    {"serial_number", &GpuListing::serialNumber},
};
struct IdField {
  std::string_view key;
  std::optional<std::uint32_t> GpuListing::*field;
};
constexpr IdField kIdFields[] = {
    {"vendor", &GpuListing::vendor},
    {"device", &GpuListing::device},
    {"revision", &GpuListing::revision},
};
constexpr std::string_view kBusKey = "bus";
constexpr std::string_view kVramKey = "vram_total";

constexpr bool HasField(std::string_view key) {
  return key == kBusKey || key == kVramKey ||
         std::ranges::find(kTextFields, key, &TextField::key) != std::end(kTextFields) ||
         std::ranges::find(kIdFields, key, &IdField::key) != std::end(kIdFields);
}
constexpr bool FieldsMatchTheTable() {
  std::size_t rows = 0;
  for (const auto& fact : facts::kFacts) {
    if (fact.field != HasField(fact.key)) return false;
    rows += fact.field ? 1 : 0;
  }
  return rows == std::size(kTextFields) + std::size(kIdFields) + 2;
}
static_assert(FieldsMatchTheTable(), "each row with a field has one, and only those");

// Fills the field of the fact's row, when it has one, from its text; false
// when the text does not fit the field (a negative "vram_total").
bool FillField(GpuListing& listing, const NamedFact& named) {
  const std::string_view key = named.fact->key;
  const auto fits = [&](const auto& field) { return field.has_value() || !named.text; };
  if (key == kBusKey) return fits(listing.bus = NumberIn<std::int32_t>(named.text));
  if (key == kVramKey) return fits(listing.vramTotal = NumberIn<std::uint64_t>(named.text));
  if (const auto* id = std::ranges::find(kIdFields, key, &IdField::key); id != std::end(kIdFields))
    return fits(listing.*id->field = NumberIn<std::uint32_t>(named.text, 16));
  if (const auto* text = std::ranges::find(kTextFields, key, &TextField::key);
      text != std::end(kTextFields))
    listing.*text->field = named.text;
  return true;
}

// A registry reference given up when it goes.
struct Service {
  RegistryObjectRef ref;
  ~Service() { RegistryObjectRelease(ref); }
};

// The property `name` of `gpu`, and the reason when a read of it failed,
// named by the fact table's key.
class Reader {
 public:
  Reader(GPURosterGPU gpu, GpuListing& listing) : gpu_(gpu), listing_(listing) {}
  Value operator()(const char* name) {
    Value value = Property(gpu_, name);
    if (value == nullptr) {
      auto failure = GPURosterGPUPropertyFailure(gpu_, name);
      if (failure.error != 0) {
        const facts::Fact* fact = facts::FactOfProperty(name);
        listing_.unavailable.push_back({std::string(fact != nullptr ? fact->key : name),
                                        failure.error, std::move(failure.path)});
      }
    }
    return value;
  }

 private:
  GPURosterGPU gpu_;
  GpuListing& listing_;
};

// A decimal integer, maybe negative, or a count past the signed ones.
bool IsNumber(const std::optional<std::string>& text) {
  return NumberIn<std::int64_t>(text) || NumberIn<std::uint64_t>(text);
}

std::optional<std::string> HexIdOf(const Value& value, int digits) {
  const auto id = LittleEndian(value, 2);
  if (!id) return std::nullopt;
  char text[8];
  std::snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(*id));
  return text;
}

// The text of the fact's value, when it is of the fact's kind.
std::optional<std::string> FactText(const facts::Fact& fact, const Value& value) {
  if (fact.source == facts::Source::kBus) {
    if (value == nullptr) return std::nullopt;
    return std::to_string(PropertyValueGetInt32(value.get()));
  }
  if (fact.kind == facts::Kind::kHexId) return HexIdOf(value, fact.hexDigits);
  auto text = TextOf(value);
  if (!text) return std::nullopt;
  switch (fact.kind) {
    case facts::Kind::kText:
    case facts::Kind::kLinkName:
      return text;
    case facts::Kind::kNumber:
      return IsNumber(text) ? text : std::nullopt;
    case facts::Kind::kFlag:
      return *text == "0" || *text == "1" ? text : std::nullopt;
    default:
      return text->empty() ? std::nullopt : text;
  }
}

std::optional<bool> AwakeOf(GPURosterGPU gpu) {
  switch (GPURosterGPUAwake(gpu)) {
    case GPUAwake::kAwake:
      return true;
    case GPUAwake::kAsleep:
      return false;
    default:
      return std::nullopt;
  }
}

GpuListing Describe(GPURosterGPU gpu) {
  GpuListing listing;
  listing.address = GPURosterGPUGetAddress(gpu);
  listing.discrete = GPURosterGPUIsDiscrete(gpu);
  const Service service{GPURosterGPUCopyRegistryService(gpu, 0)};
  if (service.ref == 0) return listing;
  Reader read(gpu, listing);
  for (const auto& fact : facts::kFacts) {
    const std::string property(fact.property);
    auto& named =
        listing.named.emplace_back(NamedFact{&fact, FactText(fact, read(property.c_str()))});
    if (!FillField(listing, named)) named.text.reset();
  }
  listing.awake = AwakeOf(gpu);
  return listing;
}

IndexKey KeyOf(const GpuListing& gpu) {
  return {gpu.bus.value_or(kNoBusNumber), AddressKeyOf(gpu.address)};
}

// 0: indexed discrete GPUs, 1: discrete ones without an index, 2: the others.
int Group(const GpuListing& gpu) {
  if (!gpu.discrete) return 2;
  return gpu.index ? 0 : 1;
}

}  // namespace

void AssignIndexes(std::vector<GpuListing>& gpus) {
  std::vector<IndexKey> table;
  for (const auto& gpu : gpus) {
    if (gpu.discrete && table.size() < kIndexTableSize) table.push_back(KeyOf(gpu));
  }
  std::sort(table.begin(), table.end());
  std::array<bool, kIndexTableSize> taken{};
  std::size_t position = 0;
  for (auto& gpu : gpus) {
    if (!gpu.discrete) continue;
    if (position++ < kIndexTableSize) {
      gpu.index = TakeIndex(table, {taken.data(), table.size()}, KeyOf(gpu));
    }
  }
  std::stable_sort(gpus.begin(), gpus.end(), [](const GpuListing& a, const GpuListing& b) {
    if (Group(a) != Group(b)) return Group(a) < Group(b);
    return Group(a) == 0 && *a.index < *b.index;
  });
}

// The slash is added only between two texts: a status without a power state gives "suspended", not
// "/suspended".
std::string PowerText(const GpuListing& gpu) {
  std::string text = gpu.powerState.value_or("");
  if (gpu.runtimeStatus) text += (text.empty() ? "" : "/") + *gpu.runtimeStatus;
  return text;
}

std::vector<std::pair<std::string, std::string>> MapEntries(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return entries;
}

std::string ErrorName(int error) {
  const char* name = strerrorname_np(error);
  return name != nullptr ? name : std::to_string(error);
}

std::optional<std::vector<GpuListing>> ReadGpus(GPURosterRef roster) {
  std::vector<GpuListing> gpus;
  if (roster != nullptr) {
    GPURosterWaitForPublish(roster, kPublishTimeoutMs);
    GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) { gpus.push_back(Describe(gpu)); });
  }
  if (GPURosterInventoryFailed(roster)) return std::nullopt;
  AssignIndexes(gpus);
  return gpus;
}

// Closed however the listing ends: memory may run out in it.
std::optional<std::vector<GpuListing>> ReadGpus() {
  const HeldRoster roster(GPURosterOpen());
  return ReadGpus(roster.get());
}

// A failed reading and a machine without GPUs look alike here; a caller that must tell them apart
// needs ReadGpus.
std::vector<GpuListing> ListGpus() { return ReadGpus().value_or(std::vector<GpuListing>{}); }

}  // namespace kestrel::listing
