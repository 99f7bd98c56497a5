// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_OUTPUT_H
#define KESTREL_TOOLS_OUTPUT_H

#include <kestrel/platform.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::cli {

// One entry of what a command prints: its text form and its JSON form.
struct Field {
  std::string key;
  std::string text;
  std::string json;
};
using Record = std::vector<Field>;

Field StringField(const std::string& key, const std::string& value);
Field NumberField(const std::string& key, std::int64_t value);
Field UnsignedField(const std::string& key, std::uint64_t value);
Field BoolField(const std::string& key, bool value);
// A value that is absent: null in JSON, kAbsent in the text form.
Field NullField(const std::string& key);

// A GPU's report index as the reports' keys name it: "GFX" and the digit.
std::string IndexName(int index);
// `value` in lowercase hexadecimal, zero-padded to `digits`.
std::string HexDigits(std::uint32_t value, int digits);

// The one mark of something absent in text output.
inline constexpr const char* kAbsent = "-";

// `value` as text output shows it, on one line and safe for a terminal:
// backslash, tab, line feed and carriage return as \\, \t, \n, \r; every
// other control byte (C1 controls encoded in UTF-8 included) and every byte
// that is not part of valid UTF-8 as \xNN; valid UTF-8 as it is.
std::string EscapeText(std::string_view value);

// Every entry of `dictionary`, in key order.
Record FromDictionary(StatisticsDictionary dictionary);

// The record as one flat JSON object, keys in order.
std::string JsonObject(const Record& record);
// The records as a JSON array of such objects, in order.
std::string JsonArray(const std::vector<Record>& records);

// Text: one "key<TAB>value" line per field, both escaped by EscapeText. JSON: one flat
// object, keys in order, on one line. An empty record prints nothing, or {}.
void Print(const Record& record, bool json, std::FILE* out = stdout);

}  // namespace kestrel::cli

#endif
