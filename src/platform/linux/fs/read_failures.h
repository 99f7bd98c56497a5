// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_FS_READ_FAILURES_H
#define KESTREL_PLATFORM_LINUX_FS_READ_FAILURES_H

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/linux/fs/read_result.h"

namespace kestrel::platform {

// Descriptors or memory ran out: every later read may fail too, so no part
// of what the connection answered stands.
constexpr bool IsExhaustion(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// Whether any read of one connection failed (or memory ran out in it): what
// the connection answered is then not the whole machine. Whether one failed
// that decides which GPUs there are, or ran out of descriptors or memory:
// then not even the GPUs stand. A connection is used by one thread at a
// time, and so is this.
class ReadFailures {
 public:
  explicit ReadFailures(bool failed = false) : failed_(failed), inventoryFailed_(failed) {}

  // The thing when found, none otherwise; a failure is remembered.
  template <typename T>
  std::optional<T> Found(ReadResult<T> read) {
    Note(read.error());
    return std::move(read).value();
  }
  // As Found, for a read that decides which GPUs there are.
  template <typename T>
  std::optional<T> FoundDeciding(ReadResult<T> read) {
    if (read.failed()) Fail();
    return std::move(read).value();
  }
  // A failed read of errno `error` (0: none) of one GPU's fact.
  void Note(int error) {
    if (error == 0) return;
    failed_ = true;
    if (IsExhaustion(error)) inventoryFailed_ = true;
  }
  // What decides the GPUs could not be read, or memory ran out.
  void Fail() { failed_ = inventoryFailed_ = true; }
  bool failed() const { return failed_; }
  bool inventoryFailed() const { return inventoryFailed_; }

 private:
  bool failed_ = false;
  bool inventoryFailed_ = false;
};

}  // namespace kestrel::platform

#endif
