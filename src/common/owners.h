// SPDX-License-Identifier: MIT
#ifndef KESTREL_COMMON_OWNERS_H
#define KESTREL_COMMON_OWNERS_H

#include <kestrel/platform.h>

#include <memory>

namespace kestrel {

// Owners of what the platform's functions hand over, each released once
// through the platform's own release function.
struct ValueRelease {
  void operator()(PropertyValue value) const { PropertyValueRelease(value); }
};
struct StringRelease {
  void operator()(StringValue text) const { StringValueRelease(text); }
};
struct DictionaryRelease {
  void operator()(StatisticsDictionary dictionary) const {
    StatisticsDictionaryRelease(dictionary);
  }
};

using HeldValue = std::unique_ptr<PropertyValueObject, ValueRelease>;
using HeldString = std::unique_ptr<StringValueObject, StringRelease>;
using HeldDictionary = std::unique_ptr<StatisticsDictionaryObject, DictionaryRelease>;

// A connection closed when it goes, as every caller closes it: null included.
class HeldRoster {
 public:
  explicit HeldRoster(GPURosterRef roster) : roster_(roster) {}
  ~HeldRoster() { GPURosterClose(roster_); }
  HeldRoster(const HeldRoster&) = delete;
  HeldRoster& operator=(const HeldRoster&) = delete;
  GPURosterRef get() const { return roster_; }

 private:
  GPURosterRef roster_;
};

}  // namespace kestrel

#endif
