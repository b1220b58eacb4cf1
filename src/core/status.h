// Status and Result: errors as values across module boundaries.
// A Status is either success or an error carrying a text; a Result<T> is a value or an
// error. Both are cheap to copy and safe to use from any thread (they are plain values).
// Both are [[nodiscard]]: a caller handles the error, or drops it with (void) and a comment
// saying why that is fine.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace activation {

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message), false); }

  bool ok() const { return ok_; }
  // The error text; empty on success.
  const std::string& message() const { return message_; }

 private:
  Status(std::string message, bool ok) : ok_(ok), message_(std::move(message)) {}
  bool ok_ = true;
  std::string message_;
};

// Status of a failed system call: `what` followed by the text of errno `err`.
Status ErrnoStatus(const std::string& what, int err);

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}  // NOLINT: REQUIRES: !status.ok()

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  const std::string& error() const { return status_.message(); }
  // REQUIRES: ok().
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace activation
