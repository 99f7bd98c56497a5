// SPDX-License-Identifier: MIT
#include "listing/gpu_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "scripted_backend.h"

namespace {

using kestrel::listing::AssignIndexes;
using kestrel::listing::GpuListing;
using kestrel::listing::ListGpus;
using kestrel::listing::PowerText;
using kestrel::testing::ScriptedBackend;
using kestrel::testing::ScriptedGPU;
using kestrel::testing::ScriptedValue;

// Checks how GPUs are ordered and numbered, how their properties become fields, and how the power
// text is put together. The numbering tests build bare entries with Gpu and pass them through
// Indexed, which reduces the result to pairs of address and index. The ListGpus tests describe a
// machine in a ScriptedBackend instead. ListGpus takes no argument, so the backend must be in
// scope and filled before the call, and it is asked afterwards which calls were made and what is
// still held.
GpuListing Gpu(const std::string& address, bool discrete, std::optional<std::int32_t> bus) {
  GpuListing gpu;
  gpu.address = address;
  gpu.discrete = discrete;
  gpu.bus = bus;
  return gpu;
}

// (address, index) in listing order; -1 for no index.
std::vector<std::pair<std::string, int>> Indexed(std::vector<GpuListing> gpus) {
  // Sorts and numbers the list in place; the parameter is a copy, so the caller's own list keeps
  // its order.
  AssignIndexes(gpus);
  std::vector<std::pair<std::string, int>> out;
  for (const auto& gpu : gpus) out.emplace_back(gpu.address, gpu.index.value_or(-1));
  return out;
}

using Pairs = std::vector<std::pair<std::string, int>>;

// The integrated GPU has the lowest bus number, 0, and is offered first, yet it comes last and
// without an index: being discrete is decided before the bus is compared.
TEST(AssignIndexes, DiscreteByBusThenTheOthers) {
  EXPECT_EQ(
      Indexed({Gpu("0000:00:02.0", false, 0), Gpu("0000:05:00.0", true, 5),
               Gpu("0000:02:00.0", true, 2), Gpu("0000:09:00.0", true, 9)}),
      (Pairs{{"0000:02:00.0", 0}, {"0000:05:00.0", 1}, {"0000:09:00.0", 2}, {"0000:00:02.0", -1}}));
}

// Domain 0004 is the lowest of the three but comes last, because its bus is 5. The domain only
// decides between the two GPUs on bus 0.
TEST(AssignIndexes, EqualBusNumbersAreOrderedByDomain) {
  // Bus 0 of two other domains: both discrete, one index each.
  EXPECT_EQ(Indexed({Gpu("0007:00:00.0", true, 0), Gpu("0004:05:00.0", true, 5),
                     Gpu("0006:00:00.0", true, 0)}),
            (Pairs{{"0006:00:00.0", 0}, {"0007:00:00.0", 1}, {"0004:05:00.0", 2}}));
}

// A GPU without a bus number still gets an index, here 1; only its place moves behind those that
// have one.
TEST(AssignIndexes, MissingBusNumberSortsLast) {
  EXPECT_EQ(Indexed({Gpu("0000:0a:00.0", true, std::nullopt), Gpu("0000:03:00.0", true, 3)}),
            (Pairs{{"0000:03:00.0", 0}, {"0000:0a:00.0", 1}}));
}

TEST(AssignIndexes, OnlyTheFirstTenDiscreteGpusAreNumbered) {
  std::vector<GpuListing> gpus;
  // Buses are offered from 20 down to 10, so the first ten are 20 to 11. Sorted by bus, 11 takes
  // index 0 and 20 takes index 9. The lowest bus loses out because the limit applies in the order
  // offered, before sorting.
  for (int bus = 20; bus >= 10; --bus) gpus.push_back(Gpu(std::to_string(bus), true, bus));
  const Pairs listed = Indexed(gpus);
  // Stops the test here if the length is wrong, as listed[9] below would then read past the end.
  ASSERT_EQ(listed.size(), 11u);
  EXPECT_EQ(listed.front(), (std::pair<std::string, int>{"11", 0}));
  EXPECT_EQ(listed[9], (std::pair<std::string, int>{"20", 9}));
  // The eleventh offered (bus 10) is not in the table: no index, listed after.
  EXPECT_EQ(listed.back(), (std::pair<std::string, int>{"10", -1}));
}

TEST(ListGpus, ReadsThroughThePlatformAndGivesEverythingBack) {
  ScriptedBackend backend;
  ScriptedGPU integrated = ScriptedGPU::OnBus(0);
  integrated.discrete = false;
  integrated.address = "0000:00:02.0";
  ScriptedGPU discrete = ScriptedGPU::OnBus(3);
  discrete.address = "0000:03:00.0";
  // The length is given because the value contains zero bytes; a string made from the literal
  // alone would end after two. The bytes df 67 are lowest first and so give 0x67df below.
  discrete.properties["device-id"] = ScriptedValue::Data(std::string("\xdf\x67\x00\x00", 4));
  discrete.properties["revision-id"] = ScriptedValue::Data(std::string("\xc7\x00\x00\x00", 4));
  discrete.properties["model"] = ScriptedValue::Text("Harrier X580");
  ScriptedGPU serviceless = ScriptedGPU::OnBus(4);
  serviceless.hasService = false;
  serviceless.address = "0000:04:00.0";
  backend.gpus = {integrated, discrete, serviceless};

  const auto gpus = ListGpus();
  ASSERT_EQ(gpus.size(), 3u);
  EXPECT_EQ(gpus[0].address, "0000:03:00.0");
  EXPECT_EQ(gpus[0].index, 0);
  EXPECT_EQ(gpus[0].device, 0x67dfu);
  EXPECT_EQ(gpus[0].revision, 0xc7u);
  EXPECT_EQ(gpus[0].model, "Harrier X580");
  // Without a registry service nothing is read, as in the reports: no bus
  // number, so it is numbered as 666.
  EXPECT_EQ(gpus[1].address, "0000:04:00.0");
  // OnBus(4) did give this GPU a bus number, so an empty field shows that it was not read.
  EXPECT_EQ(gpus[1].bus, std::nullopt);
  EXPECT_EQ(gpus[1].index, 1);
  EXPECT_EQ(gpus[2].address, "0000:00:02.0");
  EXPECT_FALSE(gpus[2].discrete);
  EXPECT_EQ(gpus[2].index, std::nullopt);
  // Every object and value obtained during the listing must have been released, and the connection
  // closed exactly once.
  EXPECT_EQ(backend.LiveRegistryObjects(), 0);
  EXPECT_EQ(backend.LiveValues(), 0);
  EXPECT_EQ(backend.CallsOf("GPURosterClose").size(), 1u);
}

TEST(ListGpus, CarriesEachDriverFactInItsOwnField) {
  ScriptedBackend backend;
  ScriptedGPU gpu = ScriptedGPU::OnBus(3);
  const std::pair<const char*, const char*> facts[] = {
      {"driver", "amdgpu"},
      {"power-state", "D0"},
      {"runtime-status", "active"},
      {"ATY,Rom#", "113-D7120100-101"},
      {"rom-part-number", "113-D7120100-101"},
      {"rom-build", "00231044"},
      {"unique-id", "5f1e0a9c34d2b871"},
      {"product-name", "Harrier X7900 Board"},
      {"product-number", "102-D71201-00"},
      {"serial-number", "PHX7L0923000418"},
      {"vram-total", "17163091968"},
  };
  // The names on the left are the platform's property names, which differ from the fields they
  // fill: "ATY,Rom#" ends up in romVersion.
  for (const auto& [name, text] : facts) gpu.properties[name] = ScriptedValue::Text(text);
  backend.gpus = {gpu};

  const auto gpus = ListGpus();
  ASSERT_EQ(gpus.size(), 1u);
  EXPECT_EQ(gpus[0].driver, "amdgpu");
  EXPECT_EQ(gpus[0].powerState, "D0");
  EXPECT_EQ(gpus[0].runtimeStatus, "active");
  EXPECT_EQ(gpus[0].romVersion, "113-D7120100-101");
  EXPECT_EQ(gpus[0].romPartNumber, "113-D7120100-101");
  EXPECT_EQ(gpus[0].romBuild, "00231044");
  EXPECT_EQ(gpus[0].uniqueId, "5f1e0a9c34d2b871");
  EXPECT_EQ(gpus[0].productName, "Harrier X7900 Board");
  EXPECT_EQ(gpus[0].productNumber, "102-D71201-00");
  EXPECT_EQ(gpus[0].serialNumber, "PHX7L0923000418");
  // The property is text, but the field is a number.
  EXPECT_EQ(gpus[0].vramTotal, 17163091968u);
  EXPECT_EQ(PowerText(gpus[0]), "D0/active");
  EXPECT_EQ(backend.LiveValues(), 0);
}

// The first GPU has facts but no service to read them through; the second has a service but no
// such facts. Both must come out with empty fields.
TEST(ListGpus, AGpuWithoutAServiceOrFactsHasNone) {
  ScriptedBackend backend;
  ScriptedGPU serviceless = ScriptedGPU::OnBus(3);
  serviceless.hasService = false;
  serviceless.properties["driver"] = ScriptedValue::Text("nvidia");
  serviceless.properties["power-state"] = ScriptedValue::Text("D3cold");
  backend.gpus = {serviceless, ScriptedGPU::OnBus(4)};
  for (const auto& gpu : ListGpus()) {
    EXPECT_EQ(gpu.driver, std::nullopt);
    EXPECT_EQ(gpu.powerState, std::nullopt);
    EXPECT_EQ(gpu.runtimeStatus, std::nullopt);
    EXPECT_EQ(gpu.vramTotal, std::nullopt);
    EXPECT_EQ(PowerText(gpu), "");
  }
  // Shows that the properties of the first GPU were never asked for, rather than read and then
  // dropped.
  EXPECT_THAT(backend.CallsOf("GPURosterGPUCopyProperty gpu0"), ::testing::IsEmpty());
}

// One past the largest 64-bit value is absent, not wrapped to 0 or cut to the maximum, and digits
// followed by other text are refused as a whole. A value of number type is not accepted either,
// only text or bytes.
TEST(ListGpus, VramTotalIsAWholeDecimalNumberOrAbsent) {
  const std::pair<ScriptedValue, std::optional<std::uint64_t>> cases[] = {
      {ScriptedValue::Text("8573157376"), 8573157376u},
      {ScriptedValue::Text("0"), 0u},
      {ScriptedValue::Text("18446744073709551615"), UINT64_MAX},
      {ScriptedValue::Text("18446744073709551616"), std::nullopt},  // past 64 bits
      {ScriptedValue::Text(""), std::nullopt},
      {ScriptedValue::Text("-1"), std::nullopt},
      {ScriptedValue::Text("8573157376 bytes"), std::nullopt},
      {ScriptedValue::Data("4096"), 4096u},  // no zero byte: the whole length
      {ScriptedValue::Number(4096), std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    ScriptedBackend backend;
    ScriptedGPU gpu = ScriptedGPU::OnBus(3);
    gpu.properties["vram-total"] = value;
    backend.gpus = {gpu};
    const auto gpus = ListGpus();
    ASSERT_EQ(gpus.size(), 1u);
    EXPECT_EQ(gpus[0].vramTotal, expected) << value.bytes;
    // By name, as the JSON and C show it, the same.
    const auto named = std::ranges::find(gpus[0].named, "vram_total",
                                         [](const auto& fact) { return fact.fact->key; });
    // The entry must exist even when the fact is absent, and the check must stop the test before
    // named is dereferenced.
    ASSERT_NE(named, gpus[0].named.end());
    // An absent fact keeps its entry but has no text, while a known one reads back as the same
    // decimal number, such as "4096".
    EXPECT_EQ(named->text, expected ? std::optional(std::to_string(*expected)) : std::nullopt)
        << value.bytes;
  }
}

// The slash appears only between two known parts, so one part stands alone and none gives an empty
// string.
TEST(PowerText, JoinsWhatIsKnown) {
  const struct {
    std::optional<std::string> state, status;
    const char* text;
  } cases[] = {
      {"D3cold", "suspended", "D3cold/suspended"},
      {"D0", std::nullopt, "D0"},
      {std::nullopt, "unsupported", "unsupported"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    GpuListing gpu;
    gpu.powerState = c.state;
    gpu.runtimeStatus = c.status;
    EXPECT_EQ(PowerText(gpu), c.text);
  }
}

// A failed connection gives an empty list rather than an error. The close call is still made once,
// with no connection to close.
TEST(ListGpus, NoConnectionListsNothing) {
  ScriptedBackend backend;
  backend.openFails = true;
  EXPECT_TRUE(ListGpus().empty());
  EXPECT_THAT(backend.CallsOf("GPURosterClose"), ::testing::ElementsAre("GPURosterClose none"));
}

}  // namespace
