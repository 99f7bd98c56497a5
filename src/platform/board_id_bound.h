// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_BOARD_ID_BOUND_H
#define KESTREL_PLATFORM_BOARD_ID_BOUND_H

#include <cstddef>

namespace kestrel {

// A board identifier is about 20 characters. A text longer than this is taken
// as no identifier (rather than cut into one that names another board): the
// platform reads the DMI board name no further, and GetBoardId answers null.
inline constexpr std::size_t kMaxBoardIdBytes = 4096;

}  // namespace kestrel

#endif
