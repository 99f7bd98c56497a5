// SPDX-License-Identifier: MIT
#include <kestrel/kestrel.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "common/call_failure.h"
#include "common/owners.h"
#include "common/value_text.h"
#include "locks/library_locks.h"
#include "platform/board_id_bound.h"

namespace {

// A host whose root answers a new identifier at every call (a changing or
// hostile root) must not make the process grow without end: past this many
// distinct texts, a new one is answered as none.
constexpr std::size_t kMaxHeldBoardIds = 64;

// Each distinct identifier text answered, held for the rest of the process
// so that the text stays valid; repeated reads of the same board add
// nothing. At most kMaxHeldBoardIds texts of at most kMaxBoardIdBytes each.
// Slots of their own, each published whole by one store, rather than a tree:
// a child forked while another thread adds a text finds every slot either
// empty or complete, never a tree half rebalanced.
std::array<std::atomic<const char*>, kMaxHeldBoardIds>& HeldBoardIds() {
  static auto* held = new std::array<std::atomic<const char*>, kMaxHeldBoardIds>{};
  return *held;
}

// The held copy of `text`, made if there is room; null for a text too long
// to be an identifier, or a new one once the bound is reached. Called under
// the state lock, so one text is added at a time.
const char* Held(std::string_view text) {
  if (text.size() > kestrel::kMaxBoardIdBytes) return nullptr;  // never held, so never found
  for (auto& slot : HeldBoardIds()) {
    const char* held = slot.load(std::memory_order_acquire);
    if (held == nullptr) {
      auto copy = std::make_unique<char[]>(text.size() + 1);
      text.copy(copy.get(), text.size());
      copy[text.size()] = '\0';
      slot.store(copy.get(), std::memory_order_release);
      return copy.release();
    }
    if (held == text) return held;
  }
  return nullptr;
}

PropertyValue SearchBoardId() {
  const RegistryObjectRef root =
      RegistryEntryFromPath(kRegistryDefaultConnection, kDeviceTreeRootPath);
  if (root == 0) return nullptr;
  const kestrel::HeldString key(StringValueCreate("board-id"));
  if (key == nullptr) {
    kestrel::NoteCallFailure(ENOMEM);
    RegistryObjectRelease(root);
    return nullptr;
  }
  PropertyValue value = RegistryEntrySearchProperty(
      root, kDeviceTreePlane, key.get(), kDefaultValueAllocator, kRegistrySearchRecursively);
  if (RegistryObjectFailed(root)) {
    // What a failed search found may not be the first "board-id".
    kestrel::NoteCallFailure(EIO);
    PropertyValueRelease(value);
    value = nullptr;
  }
  RegistryObjectRelease(root);
  return value;
}

}  // namespace

const char* GetBoardId() {
  return kestrel::TellingFailure<const char*>(nullptr, []() -> const char* {
    const std::lock_guard lock(kestrel::StateLock());
    const kestrel::HeldValue value(SearchBoardId());
    // A value of another kind is taken as no identifier.
    if (value == nullptr || !PropertyValueIsData(value.get())) return nullptr;
    return Held(kestrel::TextUpToZero(value.get()));
  });
}
