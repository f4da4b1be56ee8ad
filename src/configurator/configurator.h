// Suggestions for pointing one AI tool at the local proxy: environment
// variable, shell alias, the tool's settings file where it has one, a
// system-wide HTTP proxy and, with TLS, advice about the certificate.
// Nothing is written or changed here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace veze::configurator {

// How a suggestion is applied: "env", "shell", "settings" or "system-proxy".
using Method = std::string;

struct Result {
  Method method;
  std::string description;  // one line for a person
  std::string snippet;      // text to paste
  std::string path;         // where the snippet belongs; may be empty
};

// Refuses an empty tool or base URL and a provider other than exactly
// "openai" or "anthropic".
Status Validate(std::string_view tool, std::string_view baseUrl, std::string_view provider,
                std::string_view certPath);

// Environment, shell, settings and system-proxy suggestions in that order,
// then the certificate advice when `certPath` is not empty.
std::vector<Result> Configure(std::string_view tool, std::string_view baseUrl, std::string_view provider,
                              std::string_view certPath);

}  // namespace veze::configurator
