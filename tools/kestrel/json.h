// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_JSON_H
#define KESTREL_TOOLS_JSON_H

#include <string>
#include <string_view>

namespace kestrel::cli {

// `text` as a JSON string literal, quotes included. Valid UTF-8 passes
// through; control characters, and bytes that are not valid UTF-8, become
// \u00XX escapes (the byte's Latin-1 reading), so any bytes give valid JSON.
std::string JsonString(std::string_view text);

}  // namespace kestrel::cli

#endif
