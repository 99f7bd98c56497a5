// SPDX-License-Identifier: MIT
#include "output.h"

#include "json.h"
#include "utf8.h"

namespace kestrel::cli {
namespace {

// One byte as text output shows it: printable ASCII as it is, the usual
// escapes, and "\xNN" for any other byte.
void AppendTextEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '\\':
      out += "\\\\";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  // Printable ASCII runs from space to 0x7E; 0x7F, the delete character, takes the hexadecimal
  // form below.
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
    return;
  }
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\x%02x", c);
  out += escape;
}

// Both halves are escaped, so the only raw tab and line feed on a line are the separator and the
// ending.
void PrintText(const Record& record, std::FILE* out) {
  for (const auto& field : record) {
    std::fprintf(out, "%s\t%s\n", EscapeText(field.key).c_str(), EscapeText(field.text).c_str());
  }
}

}  // namespace

// Goes piece by piece: one ASCII byte, one whole UTF-8 sequence or one stray byte. Only a longer
// sequence that is not a C1 control is copied whole; U+0085 is split into its bytes and becomes
// \xc2\x85.
std::string EscapeText(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size();) {
    const auto c = static_cast<unsigned char>(value[i]);
    const std::size_t length = c >= 0x80 ? Utf8SequenceLength(value, i) : 1;
    // Length 0 marks an invalid byte; taking one byte there keeps the loop moving.
    const std::string_view piece = value.substr(i, length == 0 ? 1 : length);
    i += piece.size();
    if (piece.size() > 1 && !IsC1Control(piece)) {
      out += piece;
    } else {
      for (const char byte : piece) AppendTextEscape(out, static_cast<unsigned char>(byte));
    }
  }
  return out;
}

// Keys are quoted here, but `json` goes in as it stands, so a field must already hold valid JSON.
// Equal keys are not merged.
std::string JsonObject(const Record& record) {
  std::string out = "{";
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i > 0) out += ", ";
    out += JsonString(record[i].key) + ": " + record[i].json;
  }
  return out + "}";
}

std::string JsonArray(const std::vector<Record>& records) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ", ";
    out += JsonObject(records[i]);
  }
  return out + "]";
}

// The text form stays raw because PrintText escapes it later; escaping it here as well would
// double its backslashes.
Field StringField(const std::string& key, const std::string& value) {
  return {key, value, JsonString(value)};
}

Field NumberField(const std::string& key, std::int64_t value) {
  const std::string text = std::to_string(value);
  return {key, text, text};
}

// Kept apart from NumberField so that values above the signed 64-bit maximum do not turn negative.
Field UnsignedField(const std::string& key, std::uint64_t value) {
  const std::string text = std::to_string(value);
  return {key, text, text};
}

Field BoolField(const std::string& key, bool value) {
  const std::string text = value ? "true" : "false";
  return {key, text, text};
}

Field NullField(const std::string& key) { return {key, kAbsent, "null"}; }

// The fields hold copies, so the record stays usable after the dictionary is released.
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

std::string IndexName(int index) { return "GFX" + std::to_string(index); }

// `digits` is a minimum, not a limit: 0x1abcd with four digits gives "1abcd".
std::string HexDigits(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

}  // namespace kestrel::cli
