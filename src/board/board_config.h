// SPDX-License-Identifier: MIT
#ifndef KESTREL_BOARD_BOARD_CONFIG_H
#define KESTREL_BOARD_BOARD_CONFIG_H

#include <kestrel/kestrel.h>

#include <array>
#include <cstddef>

namespace kestrel {

struct BoardConfig {
  const char* boardId;  // exactly kBoardIdLength characters
  ConfigType type;
  const char* marker;  // recorded in GPUROM by ValidConfig(positive)
};

inline constexpr std::size_t kBoardIdLength = 20;
inline constexpr std::size_t kBoardConfigRows = 10;

extern const std::array<BoardConfig, kBoardConfigRows> BoardConfigTable;

}  // namespace kestrel

#endif
