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

std::optional<std::uint32_t> LittleEndian(const Value& value, std::size_t most) {
  const auto bytes = DataOf(value);
  if (!bytes) return std::nullopt;
  std::uint32_t number = 0;
  const std::size_t count = std::min(bytes->size(), most);
  for (std::size_t i = count; i-- > 0;)
    number = number << 8 | static_cast<unsigned char>((*bytes)[i]);
  return number;
}

std::optional<std::string> TextOf(const Value& value) {
  auto bytes = DataOf(value);
  if (!bytes) return std::nullopt;
  bytes->resize(std::strlen(bytes->c_str()));  // up to the first zero byte
  return bytes;
}

// A whole decimal number, as "vram-total" is written; none for anything else.
std::optional<std::uint64_t> DecimalOf(const Value& value) {
  const auto text = TextOf(value);
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t number = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, number);
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

// The text properties the listing carries in fields of their own.
struct TextProperty {
  const char* name;
  std::optional<std::string> GpuListing::*field;
};
constexpr TextProperty kTextProperties[] = {
    {"model", &GpuListing::model},
    {"driver", &GpuListing::driver},
    {"power-state", &GpuListing::powerState},
    {"runtime-status", &GpuListing::runtimeStatus},
    {"ATY,Rom#", &GpuListing::romVersion},
    {"rom-part-number", &GpuListing::romPartNumber},
    {"rom-build", &GpuListing::romBuild},
    {"unique-id", &GpuListing::uniqueId},
    {"product-name", &GpuListing::productName},
    {"product-number", &GpuListing::productNumber},
    {"serial-number", &GpuListing::serialNumber},
};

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

bool IsNumber(const std::string& text) {
  std::int64_t number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  return error == std::errc() && stop == end;
}

std::optional<std::string> HexIdOf(const Value& value) {
  const auto id = LittleEndian(value, 2);
  if (!id) return std::nullopt;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(*id));
  return digits;
}

// The text of the fact's value, when it is of the fact's kind.
std::optional<std::string> NamedText(const facts::Fact& fact, const Value& value) {
  if (fact.kind == facts::Kind::kHexId) return HexIdOf(value);
  auto text = TextOf(value);
  if (!text || text->empty()) return std::nullopt;
  switch (fact.kind) {
    case facts::Kind::kNumber:
      if (!IsNumber(*text)) return std::nullopt;
      break;
    case facts::Kind::kFlag:
      if (*text != "0" && *text != "1") return std::nullopt;
      break;
    default:
      break;
  }
  return text;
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
  if (const Value bus = read("pci-bus-number"); bus != nullptr) {
    listing.bus = PropertyValueGetInt32(bus.get());
  }
  listing.device = LittleEndian(read("device-id"), 2);
  listing.vendor = LittleEndian(read("vendor-id"), 2);
  listing.revision = LittleEndian(read("revision-id"), 4);
  for (const auto& [name, field] : kTextProperties) listing.*field = TextOf(read(name));
  listing.vramTotal = DecimalOf(read("vram-total"));
  listing.awake = AwakeOf(gpu);
  for (const auto& fact : facts::kFacts) {
    if (fact.field) continue;
    const std::string property(fact.property);
    listing.named.push_back({&fact, NamedText(fact, read(property.c_str()))});
  }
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

std::vector<GpuListing> ListGpus() { return ReadGpus().value_or(std::vector<GpuListing>{}); }

}  // namespace kestrel::listing
