/*
 * Table tests for parseUrl, which splits out the host with and without its port and reports
 * malformed input with exact messages. Each row is parsed on its own, and the URL is printed when
 * a check fails.
 */
#include "transport/url.h"

#include <gtest/gtest.h>

namespace veze::transport {
namespace {

// host keeps letter case, port and brackets, while hostname drops the port and brackets:
// "[::1]:8443" gives "::1". User info is in neither. URLs without an authority parse successfully
// with both fields empty.
TEST(ParseUrl, KeepsTheHostAsWritten) {
  const struct {
    std::string url, host, hostname;
  } cases[] = {
      {"https://engine.veze.localhost/signal", "engine.veze.localhost", "engine.veze.localhost"},
      {"https://Engine.Veze.Localhost:443/x?y#z", "Engine.Veze.Localhost:443", "Engine.Veze.Localhost"},
      {"https://user:pw@api.veze.localhost/x", "api.veze.localhost", "api.veze.localhost"},
      {"https://[::1]:8443/x", "[::1]:8443", "::1"},
      {"https:opaque", "", ""},
      {"/relative/path", "", ""},
  };
  for (const auto& c : cases) {
    auto url = parseUrl(c.url);
    ASSERT_TRUE(url) << c.url << ": " << url.error().message();
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->hostname, c.hostname) << c.url;
  }
}

TEST(ParseUrl, ExplainsMalformedUrls) {
  const struct {
    std::string url, message;
  } cases[] = {
      {"://x", "parse \"://x\": missing protocol scheme"},
      {"https://h:8a/", "parse \"https://h:8a/\": invalid port \":8a\" after host"},
      {"https://h/%zz", "parse \"https://h/%zz\": invalid URL escape \"%zz\""},
      {"https://h/\x01", "parse \"https://h/\\x01\": net/url: invalid control character in URL"},
      {"https://[::1/", "parse \"https://[::1/\": missing ']' in host"},
      {"https://a b/", "parse \"https://a b/\": invalid character \" \" in host name"},
      {"1a:b/c", "parse \"1a:b/c\": first path segment in URL cannot contain colon"},
  };
  for (const auto& c : cases) {
    auto url = parseUrl(c.url);
    ASSERT_FALSE(url) << c.url;
    // The message quotes the whole input with control characters escaped, so byte 0x01 appears as
    // the text \x01.
    EXPECT_EQ(url.error().message(), c.message);
  }
}

}  // namespace
}  // namespace veze::transport
