// SPDX-License-Identifier: MIT
#include <kestrel/kestrel.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "stats/call_failure.h"
#include "stats/library_lock.h"

namespace {

// One held value per distinct identifier text, for the rest of the process:
// the text answered stays valid, and repeated reads of the same board do not
// pile up values. The map's keys are the zero-terminated texts answered.
std::map<std::string, PropertyValue>& HeldBoardIds() {
  static auto* held = new std::map<std::string, PropertyValue>;
  return *held;
}

// The identifier held by the data `value`: up to its first zero byte, never
// past its length.
std::string IdentifierText(PropertyValue value) {
  const auto* bytes = reinterpret_cast<const char*>(PropertyValueGetBytePtr(value));
  const auto length = static_cast<std::size_t>(PropertyValueGetLength(value));
  if (bytes == nullptr) return {};
  const void* zero = std::memchr(bytes, '\0', length);
  return std::string(bytes, zero == nullptr ? length : static_cast<const char*>(zero) - bytes);
}

PropertyValue SearchBoardId() {
  const RegistryObjectRef root =
      RegistryEntryFromPath(kRegistryDefaultConnection, kDeviceTreeRootPath);
  if (root == 0) return nullptr;
  std::unique_ptr<StringValueObject, decltype(&StringValueRelease)> key(
      StringValueCreate("board-id"), &StringValueRelease);
  if (key == nullptr) kestrel::NoteCallFailure();
  PropertyValue value = RegistryEntrySearchProperty(
      root, kDeviceTreePlane, key.get(), kDefaultValueAllocator, kRegistrySearchRecursively);
  if (RegistryObjectFailed(root)) kestrel::NoteCallFailure();
  RegistryObjectRelease(root);
  return value;
}

}  // namespace

const char* GetBoardId() {
  return kestrel::NoThrowNoting<const char*>(nullptr, []() -> const char* {
    const kestrel::LibraryLock lock;
    // Released unless it becomes the held value of a new identifier.
    std::unique_ptr<PropertyValueObject, decltype(&PropertyValueRelease)> value(
        SearchBoardId(), &PropertyValueRelease);
    // A value of another kind is taken as no identifier.
    if (value == nullptr || !PropertyValueIsData(value.get())) return nullptr;
    auto& held = HeldBoardIds();
    std::string text = IdentifierText(value.get());
    const auto found = held.find(text);
    if (found != held.end()) return found->first.c_str();
    const char* answer = held.emplace(std::move(text), value.get()).first->first.c_str();
    value.release();
    return answer;
  });
}
