// SPDX-License-Identifier: MIT
#include "board/board_config.h"

#include <cstring>

#include "common/call_failure.h"

namespace kestrel {

const std::array<BoardConfig, kBoardConfigRows> BoardConfigTable = {{
    {"Kor-3F1C08A2B7D45E90", 1, "Type1"},
    {"Kor-5B62E0C9A1F7D384", 1, "Type1"},
    {"Kor-91D4F6B03C2E8A57", 1, "Type1"},
    {"Kor-0E8B7C52D9A46F13", 1, "Type1"},
    {"Kor-C27A95E18B04D6F3", 3, "Type3"},
    {"Kor-6D30B8F2E5A19C47", 3, "Type3"},
    {"Kor-A58E14C7F02B9D36", 1, "Type1"},
    {"Kor-2B9F63D0C8E71A45", 3, "Type3"},
    {"Kor-F4076A2E9D15B8C3", 3, "Type3"},
    {"Kor-8C15D7B39E60F2A4", 2, "Type2"},
}};

}  // namespace kestrel

namespace {

struct Match {
  ConfigType type = 0;
  const char* marker = nullptr;
};

Match FindBoard() {
  // The table is constant and the identifier text held for good: GetBoardId's
  // own lock is all this needs.
  const char* boardId = GetBoardId();
  if (boardId == nullptr) return {};
  // The identifiers are distinct, so at most one row matches. strncmp stops
  // at the end of a shorter identifier, so a prefix never matches.
  for (const auto& row : kestrel::BoardConfigTable) {
    if (std::strncmp(boardId, row.boardId, kestrel::kBoardIdLength) == 0) {
      return {row.type, row.marker};
    }
  }
  return {};
}

}  // namespace

ConfigType ValidConfig(std::int32_t record) {
  return kestrel::TellingFailure<ConfigType>(0, [&] {
    const Match match = FindBoard();
    // The write runs a command, so it waits for no state and holds none up.
    if (record > 0 && match.marker != nullptr) nvram_setstring(match.marker);
    return match.type;
  });
}
