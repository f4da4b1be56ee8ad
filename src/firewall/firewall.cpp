/*
 * Searches the JSON text of a tool call's input for http and https URLs and rates the host of
 * each. ScanToolCall() cuts out the URLs one after another, hostOf() reduces each to its host, and
 * classifyHost() gives that a class and a severity, of which the highest makes the finding.
 * scanFirewall() joins the scan to the delivery: it encodes a finding as a verdict and hands it to
 * the durable post.
 */
#include "firewall/firewall.h"

#include <array>

#include <re2/re2.h>

#include "base/json_writer.h"
#include "base/strings.h"
#include "delivery/durable.h"
#include "transport/url.h"

namespace veze::firewall {
namespace {

constexpr std::size_t kMaxUrls = 64;

const RE2& urlPattern() {
  // Compiled once, on first use. The text searched is encoded JSON, so stopping at a quote or a
  // backslash ends the URL with its string value or at an escape such as "\n".
  static const RE2 pattern(R"(https?://[^\s"'<>)\]}\\]+)");
  return pattern;
}

constexpr std::array<std::string_view, 6> kMetadataHosts = {
    "metadata.google.internal", "metadata",      "169.254.169.254",
    "100.100.100.200",          "fd00:ec2::254", "[fd00:ec2::254]",
};

bool endsWith(std::string_view text, std::string_view suffix) {
  // The length is compared first, because the unsigned subtraction would wrap for a text shorter
  // than the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

namespace {

// The URL pattern stops at ']', so a bracketed IPv6 host always arrives
// without its closing bracket, which no URL parser accepts. Such a host is
// taken as the address inside the bracket ("fe80::1"), as a complete URL
// would give it; any other unparsable URL has no host.
std::optional<std::string> unclosedBracketHost(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  auto authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // With a closing bracket present the parse failed for some other reason, so no host is made up.
  if (!startsWith(authority, "[") || authority.find(']') != std::string_view::npos) return std::nullopt;
  return toLowerAscii(authority.substr(1));
}

}  // namespace

std::string hostOf(std::string_view url) {
  auto parsed = transport::parseUrl(url);
  // An empty host falls in no class, so an unparsable URL still counts towards the limit but adds
  // no finding.
  if (!parsed) return unclosedBracketHost(url).value_or("");
  return toLowerAscii(parsed->hostname);
}

HostClass classifyHost(std::string_view host) {
  for (auto metadata : kMetadataHosts) {
    if (host == metadata) return {"cloud_metadata", 3};
  }
  if (startsWith(host, "169.254.") || startsWith(host, "fe80:") || startsWith(host, "[fe80:")) {
    return {"link_local", 2};
  }
  if (endsWith(host, ".internal") || endsWith(host, ".cluster.local")) return {"internal_dns", 1};
  return {};
}

std::optional<Finding> ScanToolCall(std::string_view /*toolName*/,
                                    const std::optional<nlohmann::json>& toolInput) {
  if (!toolInput) return std::nullopt;
  // Encoding the whole input lets one search reach URLs at any depth, in keys as well as values.
  auto text = json::encode(*toolInput);
  if (!text) return std::nullopt;

  const re2::StringPiece input(*text);
  re2::StringPiece match;
  std::size_t position = 0;
  std::int64_t urlCount = 0;
  HostClass best;
  while (urlCount < static_cast<std::int64_t>(kMaxUrls) &&
         urlPattern().Match(input, position, input.size(), RE2::UNANCHORED, &match, 1)) {
    ++urlCount;
    // Continues right behind the match. A match is never empty, so each round moves forward.
    position = static_cast<std::size_t>(match.data() - input.data()) + match.size();
    HostClass current = classifyHost(hostOf(std::string_view(match.data(), match.size())));
    // Only a higher severity replaces the best, so among equals the first one found names the
    // class.
    if (current.severity > best.severity) best = current;
  }
  if (best.severity == 0) return std::nullopt;
  // The count covers the URLs examined, not just those that fell in a class.
  return Finding{"ssrf", "ssrf-internal-target", std::string(best.name), "block", urlCount};
}

// The verdict is "ALLOW" and the mode "observe" for every finding; the finding's own "block"
// travels only as the recommended action. Keys are written in ascending order by hand, so a new
// one must go in its place.
Result<std::string> encodeVerdict(const Finding& finding, std::string_view sessionId,
                                  std::string_view toolName) {
  json::Writer w;
  w.beginObject();
  w.key("attack_class").string(finding.attackClass);
  w.key("metadata").beginObject();
  w.key("enforcement_mode").string("observe");
  w.key("host_class").string(finding.hostClass);
  w.key("recommended_action").string(finding.recommendedAction);
  w.key("url_count").integer(finding.urlCount);
  w.endObject();
  w.key("rule_id").string(finding.ruleId);
  w.key("session_id").string(sessionId);
  w.key("tool").string(toolName);
  w.key("verdict").string("ALLOW");
  w.endObject();
  return w.finish();
}

void scanFirewall(std::string_view toolName, const std::optional<nlohmann::json>& toolInput,
                  std::string_view sessionId, const transport::Signer* signer) {
  // Without a signer nothing could be posted, so the scan is skipped as well.
  if (signer == nullptr) return;
  auto finding = ScanToolCall(toolName, toolInput);
  if (!finding) return;
  auto verdict = encodeVerdict(*finding, sessionId, toolName);
  if (!verdict) return;
  // Observe only: whatever happens to the verdict, the tool call goes on.
  (void)delivery::postEngineDurable("firewall", "/firewall/verdict", sessionId, *signer, *verdict);
}

}  // namespace veze::firewall
