// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "stats/index_table.h"
#include "stats_fixture.h"

namespace kestrel::testing {
namespace {

using CollectorFn = void (*)(GPURosterGPU, StatisticsDictionary);

// Runs the get_gpu_ collectors on a scripted GPU and checks both the entry they store and the
// platform calls they make. The table pairs a collector with the property it reads and the suffix
// of its key, so shared tests can loop over it or pick a row by name. Run builds the GPU, calls
// the collector and answers the stored text, leaving the recorded calls in a member for the test
// to inspect afterwards.
struct Collector {
  const char* name;
  CollectorFn collect;
  const char* property;
  const char* suffix;
};

const std::vector<Collector> kCollectors = {
    {"DevID", get_gpu_DevID, "device-id", "_device-id"},
    {"RevID", get_gpu_RevID, "revision-id", "_revision-id"},
    {"model", get_gpu_model, "model", "_model"},
    {"EFIVersionB", get_gpu_EFIVersionB, "ATY,EFIVersionB", "_ATY_EFIVersionB"},
    {"EFIVersionROMB", get_gpu_EFIVersionROMB, "ATY,EFIVersionROMB", "_ATY_EFIVersionROMB"},
    {"EFIATYROM", get_gpu_EFIATYROM, "ATY,Rom#", "_ATY_ROM#"},
    {"EFIVersionROMBL", get_gpu_EFIVersionROMBL, "ATY,EFIVersionROMBL", "_ATY_EFIVersionROMBL"},
    {"EFIVersionFW", get_gpu_EFIVersionFW, "ATY,EFIVersionFW", "_ATY_EFIVersionFW"},
};

// The reference points into the namespace-level table and so outlives the test. An unknown name
// throws, which GoogleTest reports as a failure, so a misspelt case cannot pass unnoticed.
const Collector& Named(const std::string& name) {
  for (const auto& collector : kCollectors) {
    if (name == collector.name) return collector;
  }
  throw std::invalid_argument(name);
}

class CollectorTest : public StatsTest {
 protected:
  // Runs `collector` on one GPU whose property holds `value` (none when
  // absent), under the prefix "3". Answers the value text set, if any.
  std::optional<std::string> Run(const Collector& collector, std::optional<ScriptedValue> value,
                                 bool hasService = true) {
    ScriptedGPU gpu = ScriptedGPU::OnBus(1);
    gpu.hasService = hasService;
    // An absent value leaves the property out altogether, which is a different case from a
    // property that holds zero bytes.
    if (value) gpu.properties[collector.property] = *value;
    platform.gpus = {gpu};
    pci_string = "3";
    StatisticsDictionary dictionary = StatisticsDictionaryCreate();
    // Replaced on every run, so a test that loops over the collectors sees the calls of the latest
    // one alone.
    calls = WithFirstGPU([&](GPURosterGPU handle) { collector.collect(handle, dictionary); });
    const Entries entries = TakeEntries(dictionary);
    // A collector stores one entry or none, which is why looking at the first entry below is
    // enough.
    EXPECT_LE(entries.size(), 1u);
    if (entries.empty()) return std::nullopt;
    // The prefix "3" shows up in the key: for DevID it is "GFX3_device-id".
    EXPECT_EQ(entries.begin()->first, std::string("GFX3") + collector.suffix);
    return entries.begin()->second;
  }

  std::vector<std::string> calls;
};

struct RenderingCase {
  const char* name;
  const char* collector;
  ScriptedValue value;
  std::optional<std::string> text;  // nullopt: no entry
};

// Without this overload GoogleTest would print a failing parameter as raw bytes of the struct.
void PrintTo(const RenderingCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter through WithParamInterface because CollectorTest already brings in the
// GoogleTest base class and also serves the plain TEST_F tests.
class Rendering : public CollectorTest, public ::testing::WithParamInterface<RenderingCase> {};

TEST_P(Rendering, ValueText) {
  const Collector collector = Named(GetParam().collector);
  EXPECT_EQ(Run(collector, GetParam().value), GetParam().text);
  // Whatever was rendered, the value goes before the service.
  const std::string property = std::string("gpu0 ") + collector.property;
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "PropertyValueRelease " + property);
  EXPECT_EQ(calls.back(), "RegistryObjectRelease gpu0");
}

using V = ScriptedValue;
using std::string_literals::operator""s;

// The s suffix marks literals with embedded zero bytes; without it the FWAllBytes value, which
// starts with a zero, would become an empty string. Empty data splits the collectors: the text
// ones store nothing, the hexadecimal ones store an empty text. A text whose first byte is zero
// has a length, so it does store an empty entry. DevID renders at most two bytes, so df 67 00 00
// becomes "df67", while RevID renders all four of its bytes.
INSTANTIATE_TEST_SUITE_P(
    Collectors, Rendering,
    ::testing::Values(
        // Text: up to the first zero byte, never past the length.
        RenderingCase{"TextEndsAtZeroByte", "EFIVersionB", V::Data("113-C94\0junk"s), "113-C94"},
        RenderingCase{"TextWithoutZeroByte", "EFIVersionROMB", V::Data("ROMB-1"), "ROMB-1"},
        RenderingCase{"TextFirstByteZero", "EFIATYROM", V::Data("\0tail"s), ""},
        RenderingCase{"ModelText", "model", V::Text("Graphics Adapter 7"), "Graphics Adapter 7"},
        RenderingCase{"TextBytesAboveAscii", "model", V::Data("caf\xe9\xff"), "caf\xe9\xff"},
        RenderingCase{"TextLengthZero", "model", V::Data(""), std::nullopt},
        RenderingCase{"FirmwareTextLengthZero", "EFIVersionB", V::Data(""), std::nullopt},
        // A number passes the length guard (8) and is no data.
        RenderingCase{"NumberFallsBackB", "EFIVersionB", V::Number(5), "113-RETAIL--000"},
        RenderingCase{"NumberFallsBackROMB", "EFIVersionROMB", V::Number(5), "113-RETAIL--000"},
        RenderingCase{"NumberFallsBackRom", "EFIATYROM", V::Number(5), "113-RETAIL--000"},
        // Another kind has length 0 and stops at the guard.
        RenderingCase{"OtherKindHasNoLength", "EFIATYROM", V::Other(), std::nullopt},
        RenderingCase{"ModelNumberIsNoText", "model", V::Number(5), std::nullopt},
        // Hexadecimal: bytes in stored order, lowercase, two digits each.
        RenderingCase{"DeviceIdFirstTwoBytes", "DevID", V::Data("\xdf\x67\x00\x00"s), "df67"},
        RenderingCase{"DeviceIdOneByte", "DevID", V::Data("\x5a"), "5a"},
        RenderingCase{"DeviceIdEmpty", "DevID", V::Data(""), ""},
        RenderingCase{"RevisionFourBytes", "RevID", V::Data("\xc7\x00\x00\x00"s), "c7000000"},
        RenderingCase{"RevisionEmpty", "RevID", V::Data(""), ""},
        RenderingCase{"ROMBLAllBytes", "EFIVersionROMBL", V::Data("\x01\xab\xff"), "01abff"},
        RenderingCase{"ROMBLEmpty", "EFIVersionROMBL", V::Data(""), ""},
        RenderingCase{"FWAllBytes", "EFIVersionFW", V::Data("\x00\x10\x9f\xe0\x0a"s), "00109fe00a"},
        RenderingCase{"FWEmpty", "EFIVersionFW", V::Data(""), ""},
        RenderingCase{"HexNumberIsNoData", "RevID", V::Number(0x1234), std::nullopt},
        RenderingCase{"HexOtherIsNoData", "EFIVersionFW", V::Other(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollectorTest, EveryCollectorWithoutServiceReadsAndReleasesNothing) {
  for (const auto& collector : kCollectors) {
    // The property does hold data here, so the missing entry can only come from the missing
    // service.
    EXPECT_EQ(Run(collector, V::Data("x"), /*hasService=*/false), std::nullopt) << collector.name;
    EXPECT_EQ(calls, std::vector<std::string>{"GPURosterGPUCopyRegistryService gpu0"})
        << collector.name;
  }
}

TEST_F(CollectorTest, EveryCollectorWithoutPropertyReleasesTheService) {
  for (const auto& collector : kCollectors) {
    EXPECT_EQ(Run(collector, std::nullopt), std::nullopt) << collector.name;
    // The list has no PropertyValueRelease: when the copy yields no value, only the service is
    // given back.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "GPURosterGPUCopyRegistryService gpu0",
                         std::string("GPURosterGPUCopyProperty gpu0 ") + collector.property,
                         "RegistryObjectRelease gpu0"}))
        << collector.name;
  }
}

TEST_F(CollectorTest, TextCollectorReadsThroughTheGPUHandleInOrder) {
  // The answer is ignored because this test is about the order of calls: the length is asked
  // before the kind, and the byte pointer is fetched before the value is released.
  Run(Named("EFIVersionB"), V::Text("113-C94"));
  const std::string p = " gpu0 ATY,EFIVersionB";
  EXPECT_EQ(calls,
            (std::vector<std::string>{"GPURosterGPUCopyRegistryService gpu0",
                                      "GPURosterGPUCopyProperty" + p, "PropertyValueGetLength" + p,
                                      "PropertyValueIsData" + p, "PropertyValueGetBytePtr" + p,
                                      "PropertyValueRelease" + p, "RegistryObjectRelease gpu0"}));
}

TEST_F(CollectorTest, FallbackReadsNoBytes) {
  // A number makes this collector store its fixed fallback text, so it has no reason to ask for
  // the bytes.
  Run(Named("EFIATYROM"), V::Number(1));
  EXPECT_TRUE(platform.CallsOf("PropertyValueGetBytePtr").empty());
}

TEST_F(CollectorTest, HexCollectorCopiesAllBytesInOrder) {
  Run(Named("DevID"), V::Data("\x12\x34\x56"));
  const std::string p = " gpu0 device-id";
  // Differs from the text collector in one step: the bytes are copied out with
  // PropertyValueGetBytes instead of being read through a pointer.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"GPURosterGPUCopyRegistryService gpu0",
                                      "GPURosterGPUCopyProperty" + p, "PropertyValueGetLength" + p,
                                      "PropertyValueIsData" + p, "PropertyValueGetBytes" + p,
                                      "PropertyValueRelease" + p, "RegistryObjectRelease gpu0"}));
}

TEST_F(CollectorTest, SameKeyTwiceKeepsTheLaterValue) {
  platform.gpus = {ScriptedGPU::OnBus(1)};
  platform.gpus[0].properties["model"] = V::Text("first");
  pci_string = "0";
  StatisticsDictionary dictionary = StatisticsDictionaryCreate();
  WithFirstGPU([&](GPURosterGPU gpu) {
    get_gpu_model(gpu, dictionary);
    // Changes the script between two calls on the same handle. The prefix stays "0", so both calls
    // build the key "GFX0_model" and the second text replaces the first.
    platform.gpus[0].properties["model"] = V::Text("second");
    get_gpu_model(gpu, dictionary);
  });
  EXPECT_EQ(TakeEntries(dictionary), (Entries{{"GFX0_model", "second"}}));
}

TEST_F(CollectorTest, NullHandleAndNullDictionaryAreHarmless) {
  StatisticsDictionary dictionary = StatisticsDictionaryCreate();
  platform.gpus = {ScriptedGPU::OnBus(1)};
  // Gives the model collector a text to store, so that in the second call only the null dictionary
  // stands in the way of an entry.
  platform.gpus[0].properties["model"] = V::Text("m");
  // A null handle is tried on every collector with a real dictionary, which must still be empty at
  // the end.
  for (const auto& collector : kCollectors) collector.collect(nullptr, dictionary);
  WithFirstGPU([&](GPURosterGPU gpu) { get_gpu_model(gpu, nullptr); });
  EXPECT_TRUE(TakeEntries(dictionary).empty());
}

}  // namespace
}  // namespace kestrel::testing
