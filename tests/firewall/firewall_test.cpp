/*
 * Runs the tool-call scanner over inputs containing URLs and checks which internal host class it
 * reports and how many URLs it counts. The host parser that such classification depends on is
 * tested by itself, including bracketed IPv6 hosts and bad ports. A last test fixes the exact JSON
 * of the verdict made from a finding.
 */
#include "firewall/firewall.h"

#include <gtest/gtest.h>

namespace veze::firewall {
namespace {

nlohmann::json command(std::string text) { return nlohmann::json{{"command", std::move(text)}}; }

struct ScanCase {
  const char* name;
  nlohmann::json input;
  std::string hostClass;  // "" when nothing is found
  std::int64_t urlCount;
};

TEST(ScanToolCall, ClassifiesTheFirstHighestSeverityUrl) {
  std::string hundred;
  // The metadata address is URL number 70 of 100, past the cap of 64, so the scan must come back
  // empty.
  for (int i = 1; i <= 100; ++i) {
    hundred += i == 70 ? "http://169.254.169.254/x " : "https://example.com/" + std::to_string(i) + " ";
  }
  // metadata.google.internal also ends in .internal, yet must be classed as cloud metadata. In
  // "first highest kept" the later internal names do not displace the link-local host, but all
  // three URLs count.
  const ScanCase cases[] = {
      {"metadata address", command("curl http://169.254.169.254/latest/meta-data/"), "cloud_metadata", 1},
      {"metadata name beats cluster name",
       command("curl https://metadata.google.internal/a; curl http://svc.ns.svc.cluster.local/"),
       "cloud_metadata", 2},
      {"link-local with port", command("wget http://169.254.10.1:8080/x"), "link_local", 1},
      {"bracketed fe80", command("curl http://[fe80::1]/"), "link_local", 1},
      {"bracketed metadata address", command("curl http://[fd00:ec2::254]/latest/"), "cloud_metadata", 1},
      {"capitalised internal zone", command("curl https://Build.Corp.INTERNAL/x"), "internal_dns", 1},
      {"first highest kept", command("curl http://169.254.1.1/ http://a.internal/ http://b.cluster.local/"),
       "link_local", 3},
      {"only the first 64 urls", command(hundred), "", 0},
      {"public and loopback hosts",
       command("curl https://example.com http://localhost:8080 http://127.0.0.1/"), "", 0},
      {"nested values are scanned", nlohmann::json{{"a", {{"b", {"see http://metadata/computeMetadata"}}}}},
       "cloud_metadata", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto finding = ScanToolCall("Bash", c.input);
    // An empty hostClass means no finding is expected; the continue avoids reading an absent
    // optional.
    if (c.hostClass.empty()) {
      EXPECT_FALSE(finding.has_value());
      continue;
    }
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->hostClass, c.hostClass);
    EXPECT_EQ(finding->urlCount, c.urlCount);
    EXPECT_EQ(finding->attackClass, "ssrf");
    EXPECT_EQ(finding->ruleId, "ssrf-internal-target");
    EXPECT_EQ(finding->recommendedAction, "block");
  }
  EXPECT_FALSE(ScanToolCall("Bash", std::nullopt).has_value());
}

TEST(ScanToolCall, ThousandsOfUrlsStopAtTheCap) {
  std::string many;
  // All 5000 URLs match, so a count of 64 shows that scanning stopped at the cap.
  for (int i = 0; i < 5000; ++i) many += "http://169.254.169.254/" + std::to_string(i) + " ";
  auto finding = ScanToolCall("Bash", command(many));
  ASSERT_TRUE(finding.has_value());
  EXPECT_EQ(finding->urlCount, 64);
}

TEST(HostOf, StripsPortBracketsAndCase) {
  EXPECT_EQ(hostOf("http://Example.COM:8080/x"), "example.com");
  EXPECT_EQ(hostOf("https://[FE80::1]:443/"), "fe80::1");
  EXPECT_EQ(hostOf("http://169.254.169.254"), "169.254.169.254");
  // What the URL pattern leaves of a bracketed host: no closing bracket.
  EXPECT_EQ(hostOf("http://[FE80::1"), "fe80::1");
  // A port that is not a number makes the whole host unusable: the result is "", not the address
  // before the colon.
  EXPECT_EQ(hostOf("http://169.254.169.254:notaport/"), "");
}

TEST(EncodeVerdict, WritesKeysInAscendingOrder) {
  // The initialiser is positional, so reordering Finding's fields would silently mix up these
  // strings.
  Finding finding{"ssrf", "ssrf-internal-target", "cloud_metadata", "block", 2};
  auto body = encodeVerdict(finding, "0b8d3c1e-0000-4000-8000-000000000001", "Bash");
  ASSERT_TRUE(body.has_value());
  // Keys are sorted at both levels. The verdict stays ALLOW in observe mode even though the
  // recommended action is block.
  EXPECT_EQ(
      *body,
      R"({"attack_class":"ssrf","metadata":{"enforcement_mode":"observe","host_class":"cloud_metadata",)"
      R"("recommended_action":"block","url_count":2},"rule_id":"ssrf-internal-target",)"
      R"("session_id":"0b8d3c1e-0000-4000-8000-000000000001","tool":"Bash","verdict":"ALLOW"})");
}

}  // namespace
}  // namespace veze::firewall
