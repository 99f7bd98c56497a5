// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_FS_READ_RESULT_H
#define KESTREL_PLATFORM_LINUX_FS_READ_RESULT_H

#include <cerrno>
#include <optional>
#include <utility>

namespace kestrel::platform {

// True for the errors that say a thing is not there as asked: no such name,
// a file where a directory was needed, a link where none may be walked (or a
// loop of them), a name too long to exist. Anything else (out of descriptors
// or memory, an I/O error, a permission refused) is a failure: the thing may
// well be there.
constexpr bool IsAbsence(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

// What a read inside the root met: the thing, its absence, or a failure that
// says nothing about whether it is there. A reader that answers for the
// machine must never take a failure for absence.
template <typename T>
class ReadResult {
 public:
  // Found: implicit, so that a reader returns the thing itself.
  ReadResult(T value) : value_(std::move(value)) {}
  static ReadResult Absent() { return ReadResult(); }
  // `error` is the errno that stopped the read; one of absence makes it absent.
  static ReadResult Failed(int error) {
    ReadResult result;
    if (!IsAbsence(error)) result.error_ = error != 0 ? error : EIO;
    return result;
  }
  // Absence or failure carried over from a read of another kind.
  template <typename U>
  static ReadResult Like(const ReadResult<U>& other) {
    return other.failed() ? Failed(other.error()) : Absent();
  }

  bool found() const { return value_.has_value(); }
  bool absent() const { return !found() && error_ == 0; }
  bool failed() const { return error_ != 0; }
  // The errno of a failure; 0 when found or absent.
  int error() const { return error_; }

  explicit operator bool() const { return found(); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The thing when found; none when absent or failed.
  std::optional<T> value() && { return std::move(value_); }

 private:
  ReadResult() = default;

  std::optional<T> value_;
  int error_ = 0;
};

}  // namespace kestrel::platform

#endif
