// The contract every tool adapter keeps. The commands that connect and
// repair tools reach a tool's files only through it.
#pragma once

#include <string_view>

#include "base/error.h"

namespace veze::adapters {

// One AI coding tool's connection. Adapters hold no state: every operation
// recomputes its paths from the environment, so one instance serves the
// whole process.
class Adapter {
 public:
  virtual ~Adapter() = default;
  // The tool id under which the adapter is registered.
  virtual std::string_view ID() const = 0;
  // Writes the tool's configuration; safe to repeat.
  virtual Status Install() const = 0;
  // Removes only the adapter's own entries.
  virtual Status Uninstall() const = 0;
  // Success when the adapter's entry is present; otherwise notVerified() or
  // the error met while locating the file.
  virtual Status Verify() const = 0;
};

inline constexpr std::string_view kNotVerifiedMessage = "adapter not verified";

// The one error every Verify gives for a missing entry. Callers compare
// its kind (ErrorKind::kNotVerified), never the text.
inline Error notVerified() { return Error(std::string(kNotVerifiedMessage), ErrorKind::kNotVerified); }

}  // namespace veze::adapters
