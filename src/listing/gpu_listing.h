// SPDX-License-Identifier: MIT
#ifndef KESTREL_LISTING_GPU_LISTING_H
#define KESTREL_LISTING_GPU_LISTING_H

#include <kestrel/platform.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/owners.h"
#include "platform/gpu_fact_table.h"
#include "platform/pci_address.h"

namespace kestrel::listing {

// The platform's PCI address grammar, for whoever reads an address a person
// wrote: ParsePciAddress(text, PciAddressForm::kWritten) accepts every
// address the listing shows.
using kestrel::ParsePciAddress;
using kestrel::PciAddress;
using kestrel::PciAddressForm;
using kestrel::PciAddressText;
// A connection closed when it goes.
using kestrel::HeldRoster;

// What `kestrel gpus` and the C interface list: every display controller
// with the index the reports give it.

// A fact of one GPU that could not be read (the kernel refused the read of
// one of its files): the fact is then absent from its field.
struct UnavailableFact {
  std::string fact;  // the field's name as `kestrel gpus --json` writes it: "unique_id"
  int error = 0;     // errno
  std::string path;  // the file that could not be read, inside the root
};

// A fact by its row of facts::kFacts. Its text as the platform gives it,
// kept only when it is of the row's kind: a hex id as the row's number of
// lower-case digits, a number in decimal, a flag "0" or "1", a map as
// "component=version" lines.
struct NamedFact {
  const facts::Fact* fact;
  std::optional<std::string> text;
};

// The entries of a map fact's text, in its order.
std::vector<std::pair<std::string, std::string>> MapEntries(std::string_view text);

// One display controller as the platform's public functions show it.
struct GpuListing {
  std::string address;  // "DDDD:BB:dd.f"; empty when unknown
  bool discrete = false;
  std::optional<std::int32_t> bus;        // "pci-bus-number"
  std::optional<std::uint32_t> device;    // "device-id": its first two bytes, little-endian
  std::optional<std::uint32_t> vendor;    // "vendor-id": its first two bytes, little-endian
  std::optional<std::uint32_t> revision;  // "revision-id": up to four bytes, little-endian
  std::optional<std::string> model;       // "model"
  std::optional<int> index;               // N of the reports' "GFXN_" keys
  // Each text below is the property named beside it, up to its first zero
  // byte; absent when the GPU has no such property (the platform has none for
  // a file that is absent, blank or a placeholder) or when it could not be
  // read (then named in `unavailable`).
  std::optional<std::string> driver;         // "driver": amdgpu, nvidia, i915, ...
  std::optional<std::string> powerState;     // "power-state": D0 .. D3cold, unknown, error
  std::optional<std::string> runtimeStatus;  // "runtime-status": active, suspended, ...
  std::optional<std::string> romVersion;     // "ATY,Rom#", the reports' ROM version
  std::optional<std::string> romPartNumber;  // "rom-part-number"
  std::optional<std::string> romBuild;       // "rom-build"
  std::optional<std::string> uniqueId;       // "unique-id"
  std::optional<std::string> productName;    // "product-name"
  std::optional<std::string> productNumber;  // "product-number"
  std::optional<std::string> serialNumber;   // "serial-number"
  std::optional<std::uint64_t> vramTotal;    // "vram-total", bytes (decimal text)
  // Asleep or awake by the platform's one rule (GPURosterGPUAwake); none
  // when not known.
  std::optional<bool> awake;
  // Every fact of the table, in the table's order; those of a row with a
  // field are in their field above too.
  std::vector<NamedFact> named;
  // The facts that could not be read, in the table's order.
  std::vector<UnavailableFact> unavailable;
};

// Gives each discrete GPU of `gpus` (in the order the platform offers them)
// the index the reports give it: the bus numbers of the first kIndexTableSize
// discrete GPUs, sorted ascending, equal ones by domain, device and function,
// and the GPU's position among them (index_rule.h), so no two share one. A
// discrete GPU after the first kIndexTableSize has none: the reports leave it
// out. Then orders the list:
// discrete GPUs by index (those without one after them), others last, each
// group in the order offered.
void AssignIndexes(std::vector<GpuListing>& gpus);

// The PCI power state and the runtime status of `gpu`, those that are known,
// as "D3cold/suspended"; empty when neither is.
std::string PowerText(const GpuListing& gpu);

// The errno's name ("EBUSY"), or its number for one without a name.
std::string ErrorName(int error);

// Every display controller of a fresh connection, indexed and ordered by
// AssignIndexes; empty when the connection does not open, none when what
// decides the GPUs could not be read (GPURosterInventoryFailed): which GPUs
// there are is whole or not given. Any other fact a read failed for is
// absent from its GPU and named in its `unavailable`. Properties are read
// only from a GPU that has a registry service, as the reports read them.
std::optional<std::vector<GpuListing>> ReadGpus();
// ReadGpus from `roster`, which stays the caller's: a second pass over it
// reads nothing the first one read.
std::optional<std::vector<GpuListing>> ReadGpus(GPURosterRef roster);
// ReadGpus, empty when it failed.
std::vector<GpuListing> ListGpus();

}  // namespace kestrel::listing

#endif
