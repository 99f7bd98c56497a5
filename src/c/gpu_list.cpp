// SPDX-License-Identifier: MIT
// The GPU listing of `kestrel gpus` as C structs that point into the C++
// listing they are made from.

#include <kestrel/c.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "c/guard.h"
#include "listing/gpu_listing.h"

using kestrel::listing::GpuListing;
namespace facts = kestrel::facts;

static_assert(static_cast<int>(facts::Kind::kText) == KESTREL_FACT_TEXT &&
              static_cast<int>(facts::Kind::kNumber) == KESTREL_FACT_NUMBER &&
              static_cast<int>(facts::Kind::kHexId) == KESTREL_FACT_HEX_ID &&
              static_cast<int>(facts::Kind::kLinkName) == KESTREL_FACT_LINK_NAME &&
              static_cast<int>(facts::Kind::kFlag) == KESTREL_FACT_FLAG &&
              static_cast<int>(facts::Kind::kMap) == KESTREL_FACT_MAP);

// Holds one reading of the GPUs for a C caller until the caller frees it. List moves the C++
// listings in first and only then has Describe fill one C struct for each, so the pointers in
// those structs lead to strings this object owns. After that the listings must not be added to,
// removed or reordered, since moving a std::string can move its characters and leave the C structs
// dangling. The count and position functions only read.
struct kestrel_gpu_list {
  std::vector<GpuListing> listings;  // owns the texts that `gpus` points to
  std::vector<kestrel_gpu> gpus;
};

namespace {

const char* TextOrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// A number field of the struct with its has_ flag, and the base of its text.
template <typename T>
struct NumberMember {
  bool kestrel_gpu::*known;
  T kestrel_gpu::*value;
  int base;
};
using Member = std::variant<const char * kestrel_gpu::*, NumberMember<std::int32_t>,
                            NumberMember<std::uint32_t>, NumberMember<std::uint64_t>>;

// The struct's field of each row of the fact table that has one, by the
// row's key (checked below).
struct Binding {
  std::string_view key;
  Member member;
};
constexpr Binding kMembers[] = {
    {"bus", NumberMember<std::int32_t>{&kestrel_gpu::has_bus, &kestrel_gpu::bus, 10}},
    {"vendor", NumberMember<std::uint32_t>{&kestrel_gpu::has_vendor, &kestrel_gpu::vendor, 16}},
    {"device", NumberMember<std::uint32_t>{&kestrel_gpu::has_device, &kestrel_gpu::device, 16}},
    {"revision",
     NumberMember<std::uint32_t>{&kestrel_gpu::has_revision, &kestrel_gpu::revision, 16}},
    {"model", &kestrel_gpu::model},
    {"power_state", &kestrel_gpu::power_state},
    {"runtime_status", &kestrel_gpu::runtime_status},
    {"driver", &kestrel_gpu::driver},
    {"rom_version", &kestrel_gpu::rom_version},
    {"rom_part_number", &kestrel_gpu::rom_part_number},
    {"rom_build", &kestrel_gpu::rom_build},
    {"unique_id", &kestrel_gpu::unique_id},
    {"product_name", &kestrel_gpu::product_name},
    {"product_number", &kestrel_gpu::product_number},
    {"serial_number", &kestrel_gpu::serial_number},
    {"vram_total",
     NumberMember<std::uint64_t>{&kestrel_gpu::has_vram_total, &kestrel_gpu::vram_total, 10}},
};

constexpr const Binding* BindingOf(std::string_view key) {
  const auto* found = std::ranges::find(kMembers, key, &Binding::key);
  return found == std::end(kMembers) ? nullptr : found;
}
static_assert(std::ranges::count_if(facts::kFacts, &facts::Fact::field) == std::ssize(kMembers) &&
                  std::ranges::all_of(facts::kFacts,
                                      [](const facts::Fact& fact) {
                                        return fact.field == (BindingOf(fact.key) != nullptr);
                                      }),
              "each row with a field names one of the struct, and only those");

void Assign(kestrel_gpu& gpu, const std::optional<std::string>& text,
            const char* kestrel_gpu::*field) {
  gpu.*field = TextOrNull(text);
}

template <typename T>
void Assign(kestrel_gpu& gpu, const std::optional<std::string>& text,
            const NumberMember<T>& field) {
  T number{};
  const bool known =
      text && std::from_chars(text->data(), text->data() + text->size(), number, field.base).ptr ==
                  text->data() + text->size();
  gpu.*field.known = known;
  gpu.*field.value = known ? number : T{};
}

kestrel_gpu Describe(const GpuListing& listing) {
  kestrel_gpu gpu{};
  gpu.address = listing.address.empty() ? nullptr : listing.address.c_str();
  gpu.discrete = listing.discrete;
  gpu.has_index = listing.index.has_value();
  gpu.index = listing.index.value_or(0);
  for (const auto& named : listing.named) {
    const Binding* binding = BindingOf(named.fact->key);
    if (binding == nullptr) continue;
    std::visit([&](const auto& field) { Assign(gpu, named.text, field); }, binding->member);
  }
  return gpu;
}

const GpuListing* Listing(const kestrel_gpu_list* list, size_t position) {
  if (list == nullptr || position >= list->listings.size()) return nullptr;
  return &list->listings[position];
}

kestrel_status List(std::unique_ptr<kestrel_gpu_list>& list) {
  auto listings = kestrel::listing::ReadGpus();
  // Only a failed reading ends here: no GPUs at all gives KESTREL_OK and a list of count 0.
  if (!listings) return KESTREL_ERROR_UNREADABLE;
  list = std::make_unique<kestrel_gpu_list>();
  list->listings = std::move(*listings);
  list->gpus.reserve(list->listings.size());
  for (const GpuListing& listing : list->listings) list->gpus.push_back(Describe(listing));
  return KESTREL_OK;
}

}  // namespace

extern "C" {

kestrel_status kestrel_gpus(kestrel_gpu_list** list) noexcept {
  return kestrel::c::Answer(list, List);
}

size_t kestrel_gpu_count(const kestrel_gpu_list* list) noexcept {
  return list == nullptr ? 0 : list->gpus.size();
}

const kestrel_gpu* kestrel_gpu_at(const kestrel_gpu_list* list, size_t position) noexcept {
  // With two GPUs, positions 0 and 1 are answered and 2 gives NULL.
  if (list == nullptr || position >= list->gpus.size()) return nullptr;
  return &list->gpus[position];
}

void kestrel_gpu_list_free(kestrel_gpu_list* list) noexcept { delete list; }

size_t kestrel_gpu_struct_size(void) noexcept { return sizeof(kestrel_gpu); }

int kestrel_gpu_awake(const kestrel_gpu_list* list, size_t position) noexcept {
  const GpuListing* gpu = Listing(list, position);
  if (gpu == nullptr || !gpu->awake) return -1;
  return *gpu->awake ? 1 : 0;
}

size_t kestrel_gpu_unavailable_count(const kestrel_gpu_list* list, size_t position) noexcept {
  const GpuListing* gpu = Listing(list, position);
  return gpu == nullptr ? 0 : gpu->unavailable.size();
}

const char* kestrel_gpu_unavailable(const kestrel_gpu_list* list, size_t position, size_t at,
                                    int* error, const char** path) noexcept {
  const GpuListing* gpu = Listing(list, position);
  if (gpu == nullptr || at >= gpu->unavailable.size()) return nullptr;
  const auto& fact = gpu->unavailable[at];
  if (error != nullptr) *error = fact.error;
  if (path != nullptr) *path = fact.path.c_str();
  return fact.fact.c_str();
}

const char* kestrel_gpu_fact_name(size_t at, kestrel_fact_kind* kind) noexcept {
  for (const auto& fact : kestrel::facts::kFacts) {
    if (at-- != 0) continue;
    if (kind != nullptr) *kind = static_cast<kestrel_fact_kind>(fact.kind);
    return fact.key.data();  // literals, zero-terminated
  }
  return nullptr;
}

const char* kestrel_gpu_fact(const kestrel_gpu_list* list, size_t position,
                             const char* name) noexcept {
  const GpuListing* gpu = Listing(list, position);
  if (gpu == nullptr || name == nullptr) return nullptr;
  for (const auto& named : gpu->named) {
    if (named.fact->key == name) return TextOrNull(named.text);
  }
  return nullptr;
}

}  // extern "C"
