// SPDX-License-Identifier: MIT
// The GPU listing of `kestrel gpus` as C structs that point into the C++
// listing they are made from.

#include <kestrel/c.h>

#include <memory>
#include <utility>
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

struct kestrel_gpu_list {
  std::vector<GpuListing> listings;  // owns the texts that `gpus` points to
  std::vector<kestrel_gpu> gpus;
};

namespace {

template <typename T, typename C>
void SetOptional(const std::optional<T>& value, bool& known, C& field) {
  known = value.has_value();
  field = static_cast<C>(value.value_or(T{}));
}

const char* TextOrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

kestrel_gpu Describe(const GpuListing& listing) {
  kestrel_gpu gpu{};
  gpu.address = listing.address.empty() ? nullptr : listing.address.c_str();
  gpu.discrete = listing.discrete;
  SetOptional(listing.index, gpu.has_index, gpu.index);
  SetOptional(listing.bus, gpu.has_bus, gpu.bus);
  SetOptional(listing.vendor, gpu.has_vendor, gpu.vendor);
  SetOptional(listing.device, gpu.has_device, gpu.device);
  SetOptional(listing.revision, gpu.has_revision, gpu.revision);
  gpu.model = TextOrNull(listing.model);
  gpu.driver = TextOrNull(listing.driver);
  gpu.power_state = TextOrNull(listing.powerState);
  gpu.runtime_status = TextOrNull(listing.runtimeStatus);
  gpu.rom_version = TextOrNull(listing.romVersion);
  gpu.rom_part_number = TextOrNull(listing.romPartNumber);
  gpu.rom_build = TextOrNull(listing.romBuild);
  gpu.unique_id = TextOrNull(listing.uniqueId);
  gpu.product_name = TextOrNull(listing.productName);
  gpu.product_number = TextOrNull(listing.productNumber);
  gpu.serial_number = TextOrNull(listing.serialNumber);
  SetOptional(listing.vramTotal, gpu.has_vram_total, gpu.vram_total);
  return gpu;
}

const GpuListing* Listing(const kestrel_gpu_list* list, size_t position) {
  if (list == nullptr || position >= list->listings.size()) return nullptr;
  return &list->listings[position];
}

kestrel_status List(std::unique_ptr<kestrel_gpu_list>& list) {
  auto listings = kestrel::listing::ReadGpus();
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
