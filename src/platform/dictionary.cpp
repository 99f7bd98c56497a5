// SPDX-License-Identifier: MIT
#include <map>
#include <memory>
#include <string>

#include "common/no_throw.h"
#include "platform/values.h"

struct StatisticsDictionaryObject {
  // std::less<> compares keys byte-wise and allows lookup by text.
  std::map<std::string, std::string, std::less<>> entries;
  bool failed = false;
};

StatisticsDictionary StatisticsDictionaryCreate() {
  return kestrel::NoThrow<StatisticsDictionary>(nullptr,
                                                [] { return new StatisticsDictionaryObject; });
}

void StatisticsDictionarySetValue(StatisticsDictionary dictionary, StringValue key,
                                  StringValue value) {
  // One string value may be handed over as both key and value: it is then
  // taken over, and freed, once.
  std::unique_ptr<StringValueObject> ownedKey(key);
  std::unique_ptr<StringValueObject> ownedValue(value == key ? nullptr : value);
  if (dictionary == nullptr) return;
  // A null text is one that memory did not allow to be made: an entry is missing.
  const bool set =
      key != nullptr && value != nullptr && kestrel::NoThrow(false, [&] {
        std::string text = ownedValue != nullptr ? std::move(ownedValue->text) : ownedKey->text;
        dictionary->entries.insert_or_assign(std::move(ownedKey->text), std::move(text));
        return true;
      });
  if (!set) dictionary->failed = true;
}

void StatisticsDictionaryMarkFailed(StatisticsDictionary dictionary) {
  if (dictionary != nullptr) dictionary->failed = true;
}

bool StatisticsDictionaryFailed(StatisticsDictionary dictionary) {
  return dictionary != nullptr && dictionary->failed;
}

std::size_t StatisticsDictionaryGetCount(StatisticsDictionary dictionary) {
  return dictionary == nullptr ? 0 : dictionary->entries.size();
}

const char* StatisticsDictionaryGetValue(StatisticsDictionary dictionary, const char* key) {
  if (dictionary == nullptr || key == nullptr) return nullptr;
  const auto found = dictionary->entries.find(std::string_view(key));
  return found == dictionary->entries.end() ? nullptr : found->second.c_str();
}

void StatisticsDictionaryVisit(StatisticsDictionary dictionary,
                               const StatisticsDictionaryVisitor& visitor) {
  if (dictionary == nullptr || !visitor) return;
  for (const auto& [key, value] : dictionary->entries) visitor(key.c_str(), value.c_str());
}

void StatisticsDictionaryRelease(StatisticsDictionary dictionary) { delete dictionary; }
