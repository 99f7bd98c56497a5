#include "output.h"

#include "json.h"

namespace kestrel::cli {
namespace {

std::string EscapeText(const std::string& value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void PrintText(const Record& record, std::FILE* out) {
  for (const auto& field : record) {
    std::fprintf(out, "%s\t%s\n", field.key.c_str(), EscapeText(field.text).c_str());
  }
}

}  // namespace

std::string JsonObject(const Record& record) {
  std::string out = "{";
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i > 0) out += ", ";
    out += JsonString(record[i].key) + ": " + record[i].json;
  }
  return out + "}";
}

Field StringField(const std::string& key, const std::string& value) {
  return {key, value, JsonString(value)};
}

Field NumberField(const std::string& key, std::int64_t value) {
  const std::string text = std::to_string(value);
  return {key, text, text};
}

Field BoolField(const std::string& key, bool value) {
  const std::string text = value ? "true" : "false";
  return {key, text, text};
}

Field NullField(const std::string& key, const std::string& text) { return {key, text, "null"}; }

Record FromDictionary(StatisticsDictionary dictionary) {
  Record record;
  StatisticsDictionaryVisit(dictionary, [&](const char* key, const char* value) {
    record.push_back(StringField(key, value));
  });
  return record;
}

void Print(const Record& record, bool json, std::FILE* out) {
  if (json) {
    std::fprintf(out, "%s\n", JsonObject(record).c_str());
  } else {
    PrintText(record, out);
  }
}

}  // namespace kestrel::cli
