// SPDX-License-Identifier: MIT
#include "platform/values.h"

#include <algorithm>
#include <cstring>

#include "common/no_throw.h"

namespace kestrel::platform {
namespace {

// Builds and reads the tagged values that backends hand out, and the strings used as lookup keys.
// The Make functions allocate a value that its holder ends with PropertyValueRelease; a failed
// allocation there throws, while StringValueCreate answers null. Each PropertyValue function first
// reports the call to the value's observer and then checks for null and kind, so a mismatched read
// gives 0, false, null or an untouched buffer.
PropertyValue Make(ValueKind kind, std::string bytes, std::int64_t number,
                   ValueObserver* observer) {
  return new PropertyValueObject{kind, std::move(bytes), number, observer};
}

void Notify(const char* operation, PropertyValue value) {
  if (value != nullptr && value->observer != nullptr)
    value->observer->OnValueCall(operation, value);
}

bool IsData(PropertyValue value) { return value != nullptr && value->kind == ValueKind::kData; }

}  // namespace

PropertyValue MakeDataValue(std::string bytes, ValueObserver* observer) {
  return Make(ValueKind::kData, std::move(bytes), 0, observer);
}

PropertyValue MakeNumberValue(std::int64_t number, ValueObserver* observer) {
  return Make(ValueKind::kNumber, {}, number, observer);
}

PropertyValue MakeOtherValue(ValueObserver* observer) {
  return Make(ValueKind::kOther, {}, 0, observer);
}

}  // namespace kestrel::platform

using kestrel::platform::IsData;
using kestrel::platform::Notify;
using kestrel::platform::ValueKind;

bool PropertyValueIsData(PropertyValue value) {
  Notify("PropertyValueIsData", value);
  return IsData(value);
}

std::int64_t PropertyValueGetLength(PropertyValue value) {
  Notify("PropertyValueGetLength", value);
  if (value == nullptr) return 0;
  switch (value->kind) {
    case ValueKind::kData:
      return static_cast<std::int64_t>(value->bytes.size());
    case ValueKind::kNumber:
      // A number is always 8 bytes long here, whatever it holds, yet PropertyValueGetBytes copies
      // nothing from it.
      return sizeof(value->number);
    case ValueKind::kOther:
      break;
  }
  return 0;
}

void PropertyValueGetBytes(PropertyValue value, std::int64_t start, std::int64_t count,
                           std::uint8_t* dest) {
  Notify("PropertyValueGetBytes", value);
  if (!IsData(value) || dest == nullptr || start < 0 || count <= 0) return;
  const auto size = static_cast<std::int64_t>(value->bytes.size());
  if (start >= size) return;
  // With 10 bytes, start 8 and count 5 this copies 2 and leaves the rest of `dest` alone.
  // Subtracting avoids start + count, which could overflow.
  const auto n = std::min(count, size - start);
  std::memcpy(dest, value->bytes.data() + start, static_cast<std::size_t>(n));
}

const std::uint8_t* PropertyValueGetBytePtr(PropertyValue value) {
  Notify("PropertyValueGetBytePtr", value);
  if (!IsData(value)) return nullptr;
  // Points into the value itself, so it is valid only until the release.
  return reinterpret_cast<const std::uint8_t*>(value->bytes.data());
}

// Keeps the low 32 bits: 4294967301 (2^32 + 5) gives 5.
std::int32_t PropertyValueGetInt32(PropertyValue value) {
  Notify("PropertyValueGetInt32", value);
  if (value == nullptr || value->kind != ValueKind::kNumber) return 0;
  // Truncation to 32 bits, as callers expect; unsigned arithmetic keeps it defined.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value->number));
}

void PropertyValueRelease(PropertyValue value) {
  // Comes before the delete, so the observer still sees a live value.
  Notify("PropertyValueRelease", value);
  delete value;
}

StringValue StringValueCreate(std::string text) {
  return kestrel::NoThrow<StringValue>(nullptr, [&] {
    // Cuts at the first zero byte, so the stored size matches what a reader of the C string sees.
    text.resize(std::strlen(text.c_str()));
    return new StringValueObject{std::move(text)};
  });
}

const char* StringValueGetText(StringValue value) {
  return value == nullptr ? nullptr : value->text.c_str();
}

void StringValueRelease(StringValue value) { delete value; }
