// SPDX-License-Identifier: MIT
#include "stats/subsystem_id.h"

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <climits>
#include <string>
#include <vector>

#include "stats/hex.h"
#include "stats/index_table.h"
#include "stats_fixture.h"

namespace kestrel::testing {
namespace {

using std::string_literals::operator""s;

// Builds a GPU carrying a subsystem id, the input of the get_SSID tests here. The id goes through
// three stages: the property's bytes, the hex text from hexStr, and the number from hexdec. The
// first tests follow the whole path on scripted machines, covering which GPU's value wins and what
// a call leaves behind, while the last two check the text conversions alone.
ScriptedGPU WithSubsystemId(std::int64_t bus, ScriptedValue value) {
  ScriptedGPU gpu = ScriptedGPU::OnBus(bus);
  gpu.properties["ATY,AsicSubSystemID"] = std::move(value);
  return gpu;
}

using SubsystemIdTest = StatsTest;

struct BytesCase {
  std::string bytes;
  std::int32_t id;
};

TEST_F(SubsystemIdTest, ReadsUpToFourBytesBigEndian) {
  // The `s` suffix keeps the zero bytes: a plain literal turned into a string would end at the
  // first one. Bytes 01 02 become "0102", which is 258. For the five bytes from 0x12 on, the
  // windows 12345678 and 23456789 have a clear top bit, so the last, 3456789a, is the result. With
  // 08 and four zeros the second window is 80000000, and reading stops there.
  const std::vector<BytesCase> cases = {
      {"\x01\x02"s, 258},
      {"\x00\x00\x01\x02"s, 258},
      {"\x7f"s, 127},
      {"\x80\x00\x00\x00"s, INT32_MIN},
      {"\xff\xff\xff\xfe"s, -2},
      // Beyond four bytes a window of eight digits slides half a byte at a
      // time: the first window whose top bit is set, else the last one.
      {"\x12\x34\x56\x78\x9a"s, 0x3456789a},
      {"\x80\x00\x00\x00\x01"s, INT32_MIN},
      {"\x08\x00\x00\x00\x00"s, INT32_MIN},
      {""s, 0},
  };
  for (const auto& c : cases) {
    platform.gpus = {WithSubsystemId(1, ScriptedValue::Data(c.bytes))};
    EXPECT_EQ(get_SSID(), c.id) << "bytes "
                                << hexStr(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                          static_cast<std::int32_t>(c.bytes.size()));
  }
}

struct MachineCase {
  const char* name;
  std::vector<ScriptedGPU> gpus;
  std::int32_t id;
};

TEST_F(SubsystemIdTest, ComesFromTheLastDiscreteGPUWithTheProperty) {
  // The GPUs that must be ignored carry 0x44 and 0x55, values not used elsewhere in the cases, so
  // a wrong result shows which one was read.
  ScriptedGPU integrated = WithSubsystemId(0, ScriptedValue::Data("\x44"));
  integrated.discrete = false;
  ScriptedGPU lost = WithSubsystemId(3, ScriptedValue::Data("\x55"));
  lost.hasService = false;
  // An absent property and an empty one differ: the absent one leaves the earlier 0x11, while the
  // empty one is read as no digits and sets 0.
  const std::vector<MachineCase> cases = {
      {"LastVisitedWins",
       {WithSubsystemId(1, ScriptedValue::Data("\x11")),
        WithSubsystemId(2, ScriptedValue::Data("\x22"))},
       0x22},
      {"WithoutPropertyKeepsEarlierValue",
       {WithSubsystemId(1, ScriptedValue::Data("\x11")), ScriptedGPU::OnBus(2)},
       0x11},
      {"WithoutServiceKeepsEarlierValue",
       {WithSubsystemId(1, ScriptedValue::Data("\x11")), lost},
       0x11},
      {"EmptyPropertySetsZero",
       {WithSubsystemId(1, ScriptedValue::Data("\x11")),
        WithSubsystemId(2, ScriptedValue::Data(""))},
       0},
      {"NonDiscreteHasNoEffect", {integrated}, 0},
      {"NonDiscreteAfterDiscreteHasNoEffect",
       {WithSubsystemId(1, ScriptedValue::Data("\x11")), integrated},
       0x11},
      // A value that is not data is left unread.
      {"NumberKeepsEarlierValue",
       {WithSubsystemId(1, ScriptedValue::Data("\x11")),
        WithSubsystemId(2, ScriptedValue::Number(7))},
       0x11},
      {"NoGPU", {}, 0},
  };
  for (const auto& c : cases) {
    platform.gpus = c.gpus;
    EXPECT_EQ(get_SSID(), c.id) << c.name;
  }
}

TEST_F(SubsystemIdTest, ReadsNoBytesFromANumber) {
  // If the number were read as bytes, the result could differ from 0; the call list confirms that
  // no bytes were requested.
  platform.gpus = {WithSubsystemId(1, ScriptedValue::Number(0x1234))};
  EXPECT_EQ(get_SSID(), 0);
  EXPECT_TRUE(platform.CallsOf("PropertyValueGetBytes").empty());
}

// The first call has to find an id, or the 0 of the second would not show that the value starts
// afresh.
TEST_F(SubsystemIdTest, DoesNotSurviveIntoTheNextCall) {
  platform.gpus = {WithSubsystemId(1, ScriptedValue::Data("\x12\x34"))};
  EXPECT_EQ(get_SSID(), 0x1234);
  platform.gpus.clear();
  EXPECT_EQ(get_SSID(), 0);
}

TEST_F(SubsystemIdTest, UnknownBoardOpensNothing) {
  platform.gpus = {WithSubsystemId(1, ScriptedValue::Data("\x12"))};
  EXPECT_EQ(get_SSID(), 0x12);
  platform.boardId = ScriptedValue::Text(kUnknownBoard);
  platform.ClearCalls();
  EXPECT_EQ(get_SSID(), 0);
  // The prefix covers opening, walking and closing the roster as well as calls on single GPUs.
  EXPECT_TRUE(platform.CallsOf("GPURoster").empty());
}

// The earlier 0x12 must not come back when the connection fails, and the close call is still made
// once, with nothing to close.
TEST_F(SubsystemIdTest, WithoutConnectionClosesNone) {
  platform.gpus = {WithSubsystemId(1, ScriptedValue::Data("\x12"))};
  EXPECT_EQ(get_SSID(), 0x12);
  platform.openFails = true;
  platform.ClearCalls();
  EXPECT_EQ(get_SSID(), 0);
  EXPECT_EQ(platform.CallsOf("GPURoster"),
            (std::vector<std::string>{"GPURosterOpen", "GPURosterClose none"}));
}

TEST_F(SubsystemIdTest, MakesOnePassAndLeavesTheIndexStateAlone) {
  platform.gpus = {WithSubsystemId(7, ScriptedValue::Data("\x12"))};
  // Values that a report on this machine would not leave: its GPU is on bus 7, so the table would
  // hold 7 and not 4, and the index text would not be "5".
  DiscreeteGPUs = 1;
  GPUIndexArray[0] = 4;
  pci_string = "5";
  platform.ClearCalls();
  EXPECT_EQ(get_SSID(), 0x12);
  // The tail shared by the calls about this one property of the first GPU.
  const std::string p = " gpu0 ATY,AsicSubSystemID";
  // One walk is enough here, where the reports need two, because no index has to be worked out.
  EXPECT_EQ(platform.CallsOf("GPURoster"),
            (std::vector<std::string>{"GPURosterOpen", "GPURosterWaitForPublish 240000",
                                      "GPURosterForEachGPU", "GPURosterGPUIsDiscrete gpu0",
                                      "GPURosterGPUCopyRegistryService gpu0",
                                      "GPURosterGPUCopyProperty" + p, "GPURosterClose"}));
  std::vector<std::string> valueCalls;
  for (const auto& call : platform.CallsOf("PropertyValue")) {
    // Calls on values other than this property are left out of the comparison.
    if (call.ends_with(p)) valueCalls.push_back(call);
  }
  // The type is checked before the bytes are requested, and the value is released once, after its
  // last use.
  EXPECT_EQ(valueCalls,
            (std::vector<std::string>{"PropertyValueGetLength" + p, "PropertyValueIsData" + p,
                                      "PropertyValueGetBytes" + p, "PropertyValueRelease" + p}));
  EXPECT_EQ(platform.calls.back(), "GPURosterClose");
  EXPECT_EQ(DiscreeteGPUs, 1);
  EXPECT_EQ(GPUIndexArray[0], 4);
  EXPECT_EQ(pci_string, "5");
}

struct HexdecCase {
  const char* text;
  std::int32_t value;
};

// Each digit shifts the value left by four bits, and reading ends as soon as the top bit is set.
// "0800000000" is 08000000 after eight digits and 80000000 after nine, so the tenth is not read.
// "8000000001" stops after eight. Characters above 0x7f, which are negative where char is signed,
// count as non-digits as well.
TEST(Hexdec, DecodesTheLastEightDigitsRead) {
  const std::vector<HexdecCase> cases = {
      {"", 0},
      {"0", 0},
      {"7f", 127},
      {"0102", 258},
      {"00000102", 258},
      {"abcdef", 0xabcdef},
      {"ABCDEF", 0xabcdef},
      {"aBcDeF", 0xabcdef},
      {"7fffffff", INT32_MAX},
      {"80000000", INT32_MIN},
      {"ffffffff", -1},
      {"123456789a", 0x3456789a},
      {"8000000001", INT32_MIN},
      {"0800000000", INT32_MIN},
      // A non-digit sets every bit once reached, and reading stops there.
      {"g", -1},
      {"1g", -1},
      {"12 4", -1},
      {"\x80", -1},
      {"1\xff", -1},
      // Reading stops at the top bit before the non-digit is reached.
      {"80000000g", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(hexdec(c.text), c.value) << '"' << c.text << '"';
}

// Bytes 0x00 and 0x0f show that the leading zero is kept; without it, the digits of neighbouring
// bytes would run together.
TEST(HexStr, TwoLowercaseDigitsPerByteInStoredOrder) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xf0, 0xab, 0x9c};
  EXPECT_EQ(hexStr(bytes, 5), "000ff0ab9c");
  EXPECT_EQ(hexStr(bytes, 1), "00");
  EXPECT_EQ(hexStr(bytes, 0), "");
  // With a length of 0 the pointer is not read, so null is accepted.
  EXPECT_EQ(hexStr(nullptr, 0), "");
}

}  // namespace
}  // namespace kestrel::testing
