// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <optional>
#include <string>
#include <vector>

#include "board/board_config.h"
#include "fake_nvram.h"
#include "scripted_backend.h"

namespace {

using kestrel::testing::FakeNvram;
using kestrel::testing::ScriptedBackend;
using kestrel::testing::ScriptedValue;

// Checks which type ValidConfig answers for a board identifier and when it also writes GPUROM.
// Each row of cases runs once through the parameterized test, which scripts the identifier, puts a
// fake nvram in place and then compares the answer, the tool's invocations and the stored
// variable. Two further tests cover the board table itself and a missing tool.
struct GateCase {
  const char* name;
  std::optional<std::string> boardId;  // nullopt: no "board-id" at all
  std::int32_t argument;
  ConfigType expected;
  std::optional<std::string> recorded;  // GPUROM afterwards; nullopt: never written
};

class ValidConfigTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(ValidConfigTest, ClassifiesAndRecordsOnlyWhenAsked) {
  const GateCase& c = GetParam();
  ScriptedBackend backend;
  if (c.boardId) backend.boardId = ScriptedValue::Text(*c.boardId);
  FakeNvram nvram;

  EXPECT_EQ(ValidConfig(c.argument), c.expected);

  const auto invocations = nvram.Invocations();
  if (c.recorded) {
    // Must stop the test on failure, since the next line reads the first invocation.
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0], (std::vector<std::string>{"nvram", "GPUROM=" + *c.recorded}));
    EXPECT_EQ(nvram.Get("GPUROM"), c.recorded);
  } else {
    // Stricter than an unset variable: the tool must not run at all, not even to read.
    EXPECT_TRUE(invocations.empty());
    EXPECT_EQ(nvram.Get("GPUROM"), std::nullopt);
  }
  EXPECT_EQ(backend.LiveRegistryObjects(), 0);
}

// Recording needs a known board and an argument above 0: 1 and 5 write, while 0, -1 and INT32_MIN
// do not. Text after a full identifier is ignored, as "-rev2" shows, but one missing character or
// a change of case gives type 0.
INSTANTIATE_TEST_SUITE_P(
    Boards, ValidConfigTest,
    ::testing::Values(GateCase{"Row10Type2", "Kor-8C15D7B39E60F2A4", 0, 2, std::nullopt},
                      GateCase{"Row10Records", "Kor-8C15D7B39E60F2A4", 1, 2, "Type2"},
                      GateCase{"Row1Records", "Kor-3F1C08A2B7D45E90", 5, 1, "Type1"},
                      GateCase{"Row9Records", "Kor-F4076A2E9D15B8C3", 1, 3, "Type3"},
                      GateCase{"Row5WithSuffix", "Kor-C27A95E18B04D6F3-rev2", 0, 3, std::nullopt},
                      GateCase{"ShortPrefix", "Kor-C27A95E18B04D6F", 1, 0, std::nullopt},
                      GateCase{"LowerCase", "kor-c27a95e18b04d6f3", 1, 0, std::nullopt},
                      GateCase{"Unknown", "Sample-Board-X1", 1, 0, std::nullopt},
                      GateCase{"Empty", "", 1, 0, std::nullopt},
                      GateCase{"NoBoardId", std::nullopt, 1, 0, std::nullopt},
                      GateCase{"NegativeNeverWrites", "Kor-8C15D7B39E60F2A4", -1, 2, std::nullopt},
                      GateCase{"MinimumNeverWrites", "Kor-6D30B8F2E5A19C47", INT32_MIN, 3,
                               std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoardConfigTable, RowsAreDistinctAndWellFormed) {
  for (std::size_t i = 0; i < kestrel::BoardConfigTable.size(); ++i) {
    const auto& row = kestrel::BoardConfigTable[i];
    EXPECT_EQ(std::string(row.boardId).size(), kestrel::kBoardIdLength) << row.boardId;
    EXPECT_EQ(std::string(row.marker), "Type" + std::to_string(row.type));
    // Starting at i + 1 compares each pair of rows once and never a row with itself.
    for (std::size_t j = i + 1; j < kestrel::BoardConfigTable.size(); ++j) {
      EXPECT_STRNE(row.boardId, kestrel::BoardConfigTable[j].boardId);
    }
  }
}

TEST(ValidConfig, MissingToolDoesNotChangeTheAnswer) {
  ScriptedBackend backend;
  backend.boardId = ScriptedValue::Text("Kor-8C15D7B39E60F2A4");
  FakeNvram nvram(FakeNvram::Tool::kNone);
  // The argument 1 asks for recording, which cannot succeed without the tool, yet the board's type
  // 2 is still answered.
  EXPECT_EQ(ValidConfig(1), 2);
}

}  // namespace
