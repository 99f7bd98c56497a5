// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_UTF8_H
#define KESTREL_TOOLS_UTF8_H

#include <cstddef>
#include <string_view>

namespace kestrel::cli {

// Length of the valid UTF-8 sequence of two to four bytes starting at `i`, or
// 0 when the bytes there are not one (overlong forms, surrogates and values
// past U+10FFFF included). ASCII bytes answer 0 too: callers treat them apart.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);

// True for U+0080..U+009F, which some terminals obey as control codes.
bool IsC1Control(std::string_view sequence);

}  // namespace kestrel::cli

#endif
