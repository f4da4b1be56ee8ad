// Observe-only tool-call firewall: looks through a tool call's input for URLs
// aimed at cloud-metadata services, link-local addresses and cluster-internal
// names (server-side request forgery targets) and reports them. It never
// changes what the hook answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace veze::transport {
struct Signer;
}

namespace veze::firewall {

struct Finding {
  std::string attackClass;
  std::string ruleId;
  std::string hostClass;
  std::string recommendedAction;
  std::int64_t urlCount = 0;
};

struct HostClass {
  std::string_view name;  // "" when the host falls in no class
  int severity = 0;
};

// The finding for a tool call's input, if any of its first 64 URLs is
// classified. The tool name does not take part in the scan.
std::optional<Finding> ScanToolCall(std::string_view toolName,
                                    const std::optional<nlohmann::json>& toolInput);

// Host of a URL: lower-cased, without port and IPv6 brackets; "" when the
// text does not parse as a URL.
std::string hostOf(std::string_view url);
HostClass classifyHost(std::string_view host);

// The verdict document the engine receives for a finding.
Result<std::string> encodeVerdict(const Finding& finding, std::string_view sessionId,
                                  std::string_view toolName);

// The emit-side caller: scans and posts a verdict durably when something is
// found. Silent in every failure.
void scanFirewall(std::string_view toolName, const std::optional<nlohmann::json>& toolInput,
                  std::string_view sessionId, const transport::Signer* signer);

}  // namespace veze::firewall
