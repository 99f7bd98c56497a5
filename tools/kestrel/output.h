#ifndef KESTREL_TOOLS_OUTPUT_H
#define KESTREL_TOOLS_OUTPUT_H

#include <kestrel/platform.h>

#include <cstdint>
#include <cstdio>
#include <string>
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
Field BoolField(const std::string& key, bool value);
// A value that is absent: null in JSON, `text` in the text form.
Field NullField(const std::string& key, const std::string& text);

// Every entry of `dictionary`, in key order.
Record FromDictionary(StatisticsDictionary dictionary);

// The record as one flat JSON object, keys in order.
std::string JsonObject(const Record& record);

// Text: one "key<TAB>value" line per field, with backslash, tab, line feed and
// carriage return escaped so that an entry stays on one line. JSON: one flat
// object, keys in order, on one line. An empty record prints nothing, or {}.
void Print(const Record& record, bool json, std::FILE* out = stdout);

}  // namespace kestrel::cli

#endif
