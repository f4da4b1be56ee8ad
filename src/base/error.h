#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace veze {

// Sentinel kinds that callers branch on. Compare kinds, never message text.
enum class ErrorKind {
  kGeneric,
  kNoCredentials,  // no credential bundle stored
  kNotFound,
  kNotVerified,  // adapter not verified
};

// An error value whose message is exactly what reaches the user.
class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kGeneric)
      : message_(std::move(message)), kind_(kind) {}

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  bool is(ErrorKind kind) const { return kind_ == kind; }

  // "context: message", keeping the sentinel kind so callers can still
  // recognise a wrapped sentinel.
  Error wrap(std::string_view context) const {
    return Error(std::string(context) + ": " + message_, kind_);
  }

 private:
  std::string message_;
  ErrorKind kind_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::kGeneric) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace veze
