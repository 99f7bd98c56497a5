// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <string>
#include <vector>

#include "scripted_backend.h"

namespace {

using kestrel::testing::ScriptedBackend;
using kestrel::testing::ScriptedValue;
using ::testing::ElementsAre;

TEST(GetBoardId, ReadsTheRegistryInOrderAndReleasesTheEntry) {
  ScriptedBackend backend;
  backend.boardId = ScriptedValue::Text("Kor-F4076A2E9D15B8C3");
  EXPECT_STREQ(GetBoardId(), "Kor-F4076A2E9D15B8C3");
  ASSERT_GE(backend.calls.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(backend.calls.begin(), backend.calls.begin() + 3),
              ElementsAre("RegistryEntryFromPath DeviceTree:/",
                          "RegistryEntrySearchProperty DeviceTree board-id 1",
                          "RegistryObjectRelease root"));
  EXPECT_EQ(backend.LiveRegistryObjects(), 0);
}

TEST(GetBoardId, NoRootEntryOrNoPropertyAnswersNull) {
  ScriptedBackend backend;
  backend.hasRegistryRoot = false;
  EXPECT_EQ(GetBoardId(), nullptr);
  EXPECT_THAT(backend.calls, ElementsAre("RegistryEntryFromPath DeviceTree:/"));

  backend.hasRegistryRoot = true;
  backend.calls.clear();
  EXPECT_EQ(GetBoardId(), nullptr);
  EXPECT_THAT(backend.CallsOf("RegistryObjectRelease"), ElementsAre("RegistryObjectRelease root"));
  EXPECT_EQ(backend.LiveRegistryObjects(), 0);
}

TEST(GetBoardId, ValueOfAnotherKindIsNoIdentifierAndIsReleased) {
  ScriptedBackend backend;
  backend.boardId = ScriptedValue::Number(7);
  EXPECT_EQ(GetBoardId(), nullptr);
  EXPECT_EQ(backend.LiveBoardIdValues(), 0);
  EXPECT_EQ(backend.LiveRegistryObjects(), 0);
}

TEST(GetBoardId, DataWithoutZeroByteIsAnsweredZeroTerminated) {
  ScriptedBackend backend;
  backend.boardId = ScriptedValue::Data("Kor-no-terminator");
  EXPECT_STREQ(GetBoardId(), "Kor-no-terminator");
  backend.boardId = ScriptedValue::Data(std::string("Kor-cut\0tail", 12));
  EXPECT_STREQ(GetBoardId(), "Kor-cut");
}

// A long-running caller asks at every report: each call reads the registry
// again, but only one value per distinct identifier stays held.
TEST(GetBoardId, RepeatedCallsHoldOneValuePerDistinctText) {
  ScriptedBackend backend;
  backend.boardId = ScriptedValue::Text("Kor-held-once-A");
  const char* first = GetBoardId();
  ASSERT_STREQ(first, "Kor-held-once-A");
  for (int i = 0; i < 200; ++i) EXPECT_EQ(GetBoardId(), first);
  EXPECT_EQ(backend.CallsOf("RegistryEntrySearchProperty").size(), 201u);
  EXPECT_EQ(backend.LiveBoardIdValues(), 1);

  backend.boardId = ScriptedValue::Text("Kor-held-once-B");
  const char* second = GetBoardId();
  EXPECT_STREQ(second, "Kor-held-once-B");
  EXPECT_EQ(GetBoardId(), second);
  EXPECT_EQ(backend.LiveBoardIdValues(), 2);
  // The first answer stays valid after the board changed.
  EXPECT_STREQ(first, "Kor-held-once-A");
  backend.boardId = ScriptedValue::Text("Kor-held-once-A");
  EXPECT_EQ(GetBoardId(), first);
  EXPECT_EQ(backend.LiveBoardIdValues(), 2);
}

}  // namespace
