// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/board_id_bound.h"
#include "scripted_backend.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTREL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTREL_TEST_SANITIZED 1
#endif
#endif
#if KESTREL_TEST_SANITIZED
// The sanitizers' allocator keeps the count (not every compiler ships the header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// How many distinct identifier texts GetBoardId holds, as its comment says.
constexpr std::size_t kHeldBoardIdsBound = 64;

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
// again, but only the text of each distinct identifier stays held; the
// platform's value is given back every time.
TEST(GetBoardId, RepeatedCallsHoldOneTextPerDistinctIdentifier) {
  ScriptedBackend backend;
  backend.boardId = ScriptedValue::Text("Kor-held-once-A");
  const char* first = GetBoardId();
  ASSERT_STREQ(first, "Kor-held-once-A");
  for (int i = 0; i < 200; ++i) EXPECT_EQ(GetBoardId(), first);
  EXPECT_EQ(backend.CallsOf("RegistryEntrySearchProperty").size(), 201u);
  EXPECT_EQ(backend.LiveBoardIdValues(), 0);

  backend.boardId = ScriptedValue::Text("Kor-held-once-B");
  const char* second = GetBoardId();
  EXPECT_STREQ(second, "Kor-held-once-B");
  EXPECT_EQ(GetBoardId(), second);
  EXPECT_EQ(backend.LiveBoardIdValues(), 0);
  // The first answer stays valid after the board changed.
  EXPECT_STREQ(first, "Kor-held-once-A");
  backend.boardId = ScriptedValue::Text("Kor-held-once-A");
  EXPECT_EQ(GetBoardId(), first);
}

TEST(GetBoardId, ATextLongerThanAnIdentifierCanBeIsNone) {
  ScriptedBackend backend;
  const std::string longest(kestrel::kMaxBoardIdBytes, 'L');
  backend.boardId = ScriptedValue::Text(longest);
  EXPECT_EQ(GetBoardId(), longest);
  backend.boardId = ScriptedValue::Text(longest + "M");
  EXPECT_EQ(GetBoardId(), nullptr);
  // What counts is the text up to its zero byte, not the value's length.
  backend.boardId =
      ScriptedValue::Data("Kor-short" + std::string(1, '\0') + std::string(70000, 'x'));
  EXPECT_STREQ(GetBoardId(), "Kor-short");
  EXPECT_EQ(backend.LiveBoardIdValues(), 0);
}

// The bytes of heap memory in use.
std::size_t HeapInUse() {
#if KESTREL_TEST_SANITIZED
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A root whose identifier changes at every call, with ids of the largest
// size: in a process of its own, since the texts held stay for its rest.
// Answers what went wrong, or nothing.
std::string AskPastTheBound() {
  ScriptedBackend backend;
  const auto idNumber = [](int n) {
    char id[32];
    std::snprintf(id, sizeof id, "Kor-%016X", n);
    return std::string(id) + std::string(kestrel::kMaxBoardIdBytes - 20, 'p');
  };
  std::vector<std::pair<const char*, std::string>> answered;
  for (int n = 0; n < 1000; ++n) {
    backend.boardId = ScriptedValue::Text(idNumber(n));
    const char* answer = GetBoardId();
    if (answer == nullptr) break;
    if (answer != idNumber(n)) return "a wrong answer for id " + std::to_string(n);
    answered.emplace_back(answer, answer);
  }
  if (answered.size() != kHeldBoardIdsBound) {
    return "null after " + std::to_string(answered.size()) + " ids";
  }
  const std::size_t before = HeapInUse();
  for (int n = 1000; n < 3000; ++n) {
    backend.boardId = ScriptedValue::Text(idNumber(n));
    if (GetBoardId() != nullptr) return "a new id answered past the bound";
    backend.ClearCalls();
  }
  // 2000 ids of 4 KiB held would be 8 MiB.
  const std::size_t after = HeapInUse();
  if (after > before + 256 * 1024) {
    return "the heap grew by " + std::to_string(after - before) + " bytes";
  }
  for (std::size_t n = 0; n < answered.size(); ++n) {
    const auto& [pointer, text] = answered[n];
    if (pointer != text) return "the text answered for id " + std::to_string(n) + " changed";
    backend.boardId = ScriptedValue::Text(text);
    if (GetBoardId() != pointer) return "id " + std::to_string(n) + " is answered anew";
  }
  return "";
}

TEST(GetBoardId, HoldsABoundedNumberOfTextsAndKeepsEarlierOnesValid) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string fault = AskPastTheBound();
        std::fprintf(stderr, "%s", fault.c_str());
        std::exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
