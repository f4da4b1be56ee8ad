/*
 * Checks the suggestions for pointing a coding tool at the local proxy, and the validation of the
 * same inputs. Configure returns its results in a fixed order of env, shell, settings and
 * system-proxy, with certificate advice after them when TLS is used, and the tests rely on that
 * order by indexing. The provider chooses the environment variable, while the tool name chooses
 * the settings text. Validate takes the same four arguments but answers with success or an error
 * message.
 */
#include "configurator/configurator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veze::configurator {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

// Appears literally in the expected snippets, so a change here means changing those too.
const std::string kBase = "http://127.0.0.1:9999";

// Reduces the results to their method names, so one matcher can check both their number and their
// order.
std::vector<std::string> methods(const std::vector<Result>& results) {
  std::vector<std::string> out;
  for (const auto& r : results) out.push_back(r.method);
  return out;
}

TEST(ConfigureTest, CursorGetsFourSuggestionsAndTheCertificateAdviceWithTls) {
  const auto results = Configure("cursor", kBase, "openai", "");
  EXPECT_THAT(methods(results), ElementsAre("env", "shell", "settings", "system-proxy"));
  EXPECT_EQ(results[0].description, "Set OPENAI_BASE_URL so cursor sends LLM requests to the proxy.");
  EXPECT_EQ(results[0].snippet, "export OPENAI_BASE_URL=http://127.0.0.1:9999");
  // The path isn't always a file: for the env method it holds the name of the variable.
  EXPECT_EQ(results[0].path, "OPENAI_BASE_URL");
  EXPECT_EQ(results[1].description, "Shell alias for cursor (current session only).");
  EXPECT_EQ(results[1].snippet, "alias cursor-proxy='OPENAI_BASE_URL=http://127.0.0.1:9999 cursor'");
  EXPECT_EQ(results[1].path, "~/.bashrc / ~/.zshrc");
  EXPECT_EQ(results[2].description, "Cursor settings.json (Settings > Open Settings JSON).");
  EXPECT_EQ(results[2].snippet, R"("ai.proxyUrl": "http://127.0.0.1:9999")");
  EXPECT_EQ(results[2].path, R"(%USERPROFILE%\AppData\Roaming\Cursor\User\settings.json)");
  EXPECT_EQ(results[3].description,
            "System-wide HTTP proxy for cursor (requires admin / network preference).");
  EXPECT_EQ(results[3].snippet, "http_proxy=http://127.0.0.1:9999 https_proxy=http://127.0.0.1:9999 cursor");
  EXPECT_EQ(results[3].path, "");

  // Differs from the first call in two ways, an https base URL and a certificate path. The advice
  // comes as a second "settings" entry, so looking up results by method name would be ambiguous.
  const auto withTls = Configure("cursor", "https://127.0.0.1:9999", "openai", "/certs/proxy.pem");
  ASSERT_EQ(withTls.size(), 5u);
  EXPECT_EQ(withTls[4].method, "settings");
  EXPECT_EQ(withTls[4].description,
            "C-1 Electron certificate demotion: avoid HTTPS on localhost or trust the custom CA.");
  EXPECT_EQ(withTls[4].path, "/certs/proxy.pem");
  const std::string& advice = withTls[4].snippet;
  // Three newlines pin the line structure of the advice, while its wording is checked by fragments
  // alone.
  EXPECT_EQ(std::count(advice.begin(), advice.end(), '\n'), 3);
  // The listen address is the base URL without its scheme, and the certificate path appears inside
  // the trust command as well as in the path field.
  for (const char* part :
       {"# ", "cursor", "--listen 127.0.0.1:9999", "security add-trusted-cert -d -r trustRoot",
        "/certs/proxy.pem", "login", "NODE_TLS_REJECT_UNAUTHORIZED"}) {
    EXPECT_NE(advice.find(part), std::string::npos) << part;
  }
}

// Tool names are matched with their letter case: "cursor" has a settings file, but "Cursor" gets
// the fallback text with an empty snippet and path.
TEST(ConfigureTest, SettingsSuggestionFollowsTheExactToolName) {
  struct Case {
    std::string tool;
    std::string provider;
    std::string description;
    std::string snippet;
    std::string path;
  };
  const std::string vscodePath = R"(%USERPROFILE%\AppData\Roaming\Code\User\settings.json)";
  // vscode and vscodium share one row's worth of text. For claude-code the snippet names
  // ANTHROPIC_BASE_URL even with the openai provider, while the path still follows the provider.
  // For aider both agree, since its provider is anthropic.
  const std::vector<Case> cases = {
      {"vscode", "openai", "VS Code settings.json.", R"("openai.baseURL": "http://127.0.0.1:9999")",
       vscodePath},
      {"vscodium", "openai", "VS Code settings.json.", R"("openai.baseURL": "http://127.0.0.1:9999")",
       vscodePath},
      {"cline", "anthropic", "Cline VS Code extension settings.json.",
       R"("cline.apiUrl": "http://127.0.0.1:9999")", vscodePath},
      {"claude-code", "openai", "Claude Code uses ANTHROPIC_BASE_URL via env (no GUI settings).",
       "export ANTHROPIC_BASE_URL=http://127.0.0.1:9999", "OPENAI_BASE_URL"},
      {"aider", "anthropic", "Aider reads OPENAI_BASE_URL / ANTHROPIC_BASE_URL from env.",
       "export ANTHROPIC_BASE_URL=http://127.0.0.1:9999", "ANTHROPIC_BASE_URL"},
      {"Cursor", "openai", "No known settings-file path for Cursor; use env or shell method instead.", "",
       ""},
  };
  for (const auto& c : cases) {
    const auto results = Configure(c.tool, kBase, c.provider, "");
    // Even an unknown tool gets four results, so index 2 is valid for all rows.
    ASSERT_EQ(results.size(), 4u) << c.tool;
    EXPECT_EQ(results[2].method, "settings");
    EXPECT_EQ(results[2].description, c.description) << c.tool;
    EXPECT_EQ(results[2].snippet, c.snippet) << c.tool;
    EXPECT_EQ(results[2].path, c.path) << c.tool;
  }
  // The fixed variable of claude-code applies to its settings entry alone. The env entry follows
  // the provider.
  EXPECT_EQ(Configure("claude-code", kBase, "openai", "")[0].snippet,
            "export OPENAI_BASE_URL=http://127.0.0.1:9999");
}

TEST(ValidateTest, RefusesMissingPartsAndUnknownProviders) {
  EXPECT_TRUE(Validate("cursor", kBase, "anthropic", "").has_value());
  EXPECT_EQ(Validate("", kBase, "openai", "").error().message(), "tool is required");
  EXPECT_EQ(Validate("cursor", "", "openai", "").error().message(), "base URL is required");
  // Provider names must be lower case, and an empty one gets the same message as an unknown one.
  for (const char* provider : {"Anthropic", "OPENAI", "", "azure"}) {
    EXPECT_EQ(Validate("cursor", kBase, provider, "").error().message(),
              "provider must be openai or anthropic");
  }
}

}  // namespace
}  // namespace veze::configurator
