// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_READ_FAILURES_H
#define KESTREL_PLATFORM_LINUX_READ_FAILURES_H

#include <optional>
#include <utility>

#include "platform/linux/read_result.h"

namespace kestrel::platform {

// Whether any read of one connection failed (or memory ran out in it): what
// the connection answered is then not the whole machine. A connection is used
// by one thread at a time, and so is this.
class ReadFailures {
 public:
  explicit ReadFailures(bool failed = false) : failed_(failed) {}

  // The thing when found, none otherwise; a failure is remembered.
  template <typename T>
  std::optional<T> Found(ReadResult<T> read) {
    if (read.failed()) failed_ = true;
    return std::move(read).value();
  }
  void Fail() { failed_ = true; }
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

}  // namespace kestrel::platform

#endif
