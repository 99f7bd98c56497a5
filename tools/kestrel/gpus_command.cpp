// SPDX-License-Identifier: MIT
#include "gpus_command.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "gpu_selection.h"
#include "listing/gpu_listing.h"
#include "machine_gate.h"
#include "named_facts.h"
#include "output.h"

namespace kestrel::cli {
namespace {

using listing::GpuListing;

// The digit count is a fixed width chosen by the caller: 4 for device and vendor ids, 2 for a
// revision.
Field OptionalHex(const char* key, const std::optional<std::uint32_t>& value, int digits) {
  return value ? StringField(key, HexDigits(*value, digits)) : NullField(key);
}

Field OptionalText(const char* key, const std::optional<std::string>& value) {
  return value ? StringField(key, *value) : NullField(key);
}

// An empty power text means nothing is known and becomes null.
Field Power(const GpuListing& gpu) {
  const std::string text = listing::PowerText(gpu);
  return text.empty() ? NullField("power") : StringField("power", text);
}

// What the table and the JSON objects both begin with.
Record Place(const GpuListing& gpu) {
  return {
      gpu.index ? StringField("index", IndexName(*gpu.index)) : NullField("index"),
      gpu.address.empty() ? NullField("address") : StringField("address", gpu.address),
  };
}

// The table's columns; new ones go last, so that a reader of the earlier
// columns finds them where they were.
Record TableColumns(const GpuListing& gpu) {
  Record columns = Place(gpu);
  columns.insert(
      columns.end(),
      {
          gpu.bus ? StringField("bus", HexDigits(static_cast<std::uint32_t>(*gpu.bus), 2))
                  : NullField("bus"),
          BoolField("discrete", gpu.discrete),
          OptionalHex("device", gpu.device, 4),
          OptionalHex("revision", gpu.revision, 2),
          OptionalText("model", gpu.model),
          Power(gpu),
      });
  columns.push_back(OptionalText("driver", gpu.driver));
  columns.push_back(OptionalHex("vendor", gpu.vendor, 4));
  return columns;
}

// Each fact a read failed for, with the errno's name: always there, {}
// when every fact could be read.
Field Unavailable(const GpuListing& gpu) {
  Record facts;
  for (const auto& fact : gpu.unavailable) {
    facts.push_back(StringField(fact.fact, listing::ErrorName(fact.error)));
  }
  return {"unavailable", "", JsonObject(facts)};
}

}  // namespace

Record GpuFactFields(const GpuListing& gpu) {
  Record fields = Place(gpu);
  for (Field& fact : NamedFactFields(gpu)) {
    const bool bus = fact.key == "bus";
    fields.push_back(std::move(fact));
    if (bus) fields.push_back(BoolField("discrete", gpu.discrete));
  }
  fields.push_back(gpu.awake ? BoolField("awake", *gpu.awake) : NullField("awake"));
  fields.push_back(Unavailable(gpu));
  return fields;
}

namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    // Only ASCII letters change, whatever the locale; digits and underscores in the keys pass
    // through.
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  });
  return text;
}

// A header line, then one line per GPU, columns padded to line up.
void PrintTable(const std::vector<Record>& rows) {
  Record header;
  // An empty listing still yields each column, so the header takes its names and order from the
  // same function as the rows and cannot drift from them.
  for (const auto& field : TableColumns(GpuListing{})) header.push_back({"", Upper(field.key), ""});
  std::vector<Record> lines = {header};
  lines.insert(lines.end(), rows.begin(), rows.end());
  for (auto& line : lines) {
    // Escaping comes before measuring, since it can lengthen a text and the widths must fit what
    // is printed.
    for (auto& field : line) field.text = EscapeText(field.text);
  }
  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i)
      widths[i] = std::max(widths[i], line[i].text.size());
  }
  for (const auto& line : lines) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      text += line[i].text;
      // Two spaces separate columns: in a column 7 wide, a text of 4 gets 7 - 4 + 2 = 5 spaces.
      // The last column is not padded, so lines have no trailing blanks. The subtraction cannot go
      // below zero because the width is the column's maximum.
      if (i + 1 < line.size()) text += std::string(widths[i] - line[i].text.size() + 2, ' ');
    }
    std::printf("%s\n", text.c_str());
  }
}

// A value of the machine-readable form, double-quoted: the text form's
// escapes, and a quote inside as \". What JSON leaves null is a bare "-";
// an object stays its JSON text.
std::string MachineValue(const Field& field) {
  if (field.json == "null") return kAbsent;
  const std::string_view value = field.json.starts_with('{') ? field.json : field.text;
  std::string out = "\"";
  for (const char c : EscapeText(value)) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// A GPU of which nothing is known, with every fact `--json` names.
GpuListing Unknown() {
  GpuListing gpu;
  for (const auto& fact : facts::kFacts) gpu.named.push_back({&fact, std::nullopt});
  return gpu;
}

// A header line of the field names, then a line per GPU, the fields of
// `--json` in its order, one space between them.
void PrintMachine(const std::vector<Record>& rows) {
  std::vector<Record> lines = {{}};
  for (const auto& field : GpuFactFields(Unknown()))
    lines.front().push_back(StringField("", field.key));
  lines.insert(lines.end(), rows.begin(), rows.end());
  for (const auto& line : lines) {
    std::string text;
    for (const auto& field : line) text += (text.empty() ? "" : " ") + MachineValue(field);
    std::printf("%s\n", text.c_str());
  }
}

}  // namespace

int RunGpus(const Options& options) {
  const auto gpus = ReadListing();
  if (!gpus || !AnswerStands(gpus->empty())) return kMachineUnreadable;
  std::vector<Record> rows;
  for (const auto& gpu : *gpus) {
    if (Selected(gpu, options))
      rows.push_back(options.json || options.machine ? GpuFactFields(gpu) : TableColumns(gpu));
  }
  if (options.json) {
    std::printf("%s\n", JsonArray(rows).c_str());
  } else if (!rows.empty() || !Selecting(options)) {
    options.machine ? PrintMachine(rows) : PrintTable(rows);
  }
  return 0;
}

}  // namespace kestrel::cli
