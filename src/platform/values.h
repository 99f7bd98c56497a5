// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_VALUES_H
#define KESTREL_PLATFORM_VALUES_H

#include <kestrel/platform.h>

#include <cstdint>
#include <string>

namespace kestrel::platform {

enum class ValueKind { kData, kNumber, kOther };

// Lets a backend see every operation on the values it made (the tests'
// scripted backend records them to check call order and releases).
class ValueObserver {
 public:
  virtual void OnValueCall(const char* operation, PropertyValue value) = 0;

 protected:
  ~ValueObserver() = default;
};

PropertyValue MakeDataValue(std::string bytes, ValueObserver* observer = nullptr);
PropertyValue MakeNumberValue(std::int64_t number, ValueObserver* observer = nullptr);
PropertyValue MakeOtherValue(ValueObserver* observer = nullptr);

}  // namespace kestrel::platform

struct PropertyValueObject {
  kestrel::platform::ValueKind kind;
  std::string bytes;
  std::int64_t number;
  kestrel::platform::ValueObserver* observer;
};

struct StringValueObject {
  std::string text;
};

#endif
