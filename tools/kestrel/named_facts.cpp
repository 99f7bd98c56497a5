// SPDX-License-Identifier: MIT
#include "named_facts.h"

#include <charconv>
#include <cstdint>

namespace kestrel::cli {
namespace {

// Turns a GPU's listed facts into output fields, the fact's kind choosing the JSON form, or looks
// up one fact's plain text by key. NamedFactFields keeps the order of gpu.named and emits a null
// field for a fact without text, so no key drops out.
Field FieldOf(const listing::NamedFact& named) {
  const std::string key(named.fact->key);
  if (!named.text) return NullField(key);
  const std::string& text = *named.text;
  switch (named.fact->kind) {
    case facts::Kind::kNumber: {
      // A number the listing checked: signed, else a count past them.
      std::int64_t number = 0;
      const char* end = text.data() + text.size();
      if (std::from_chars(text.data(), end, number).ptr == end) return NumberField(key, number);
      std::uint64_t count = 0;
      std::from_chars(text.data(), end, count);
      return UnsignedField(key, count);
    }
    case facts::Kind::kFlag:
      // Only the exact text "1" is true; anything else present is false.
      return BoolField(key, text == "1");
    case facts::Kind::kMap: {
      Record entries;
      for (const auto& [component, version] : listing::MapEntries(text)) {
        entries.push_back(StringField(component, version));
      }
      // The text form stays empty: a map is carried by its JSON object alone.
      return {key, "", JsonObject(entries)};
    }
    default:
      return StringField(key, text);
  }
}

}  // namespace

Record NamedFactFields(const listing::GpuListing& gpu) {
  Record fields;
  for (const auto& named : gpu.named) fields.push_back(FieldOf(named));
  return fields;
}

// An unknown key and a fact without text both give the empty string, so callers cannot tell them
// apart.
std::string NamedFactText(const listing::GpuListing& gpu, std::string_view key) {
  for (const auto& named : gpu.named) {
    if (named.fact->key == key) return named.text.value_or("");
  }
  return "";
}

}  // namespace kestrel::cli
