/*
 * Turns a tool name, base URL and provider into text to paste. Configure derives one variable name
 * from the provider and shares it among the env, shell and settings suggestions. The settings
 * suggestion comes from a table lookup, then two special cases, then a fallback without a snippet,
 * so every tool name gets one. Configure does not call Validate, so a caller that wants bad input
 * refused has to run that first.
 */
#include "configurator/configurator.h"

#include <fmt/format.h>

#include <array>

#include "base/strings.h"

namespace veze::configurator {
namespace {

constexpr std::string_view kCursorSettingsPath = R"(%USERPROFILE%\AppData\Roaming\Cursor\User\settings.json)";
constexpr std::string_view kVSCodeSettingsPath = R"(%USERPROFILE%\AppData\Roaming\Code\User\settings.json)";

// Settings-file entries of the tools that have one; the snippet's "{}" is
// the base URL.
struct SettingsEntry {
  std::string_view tool;
  std::string_view description;
  std::string_view snippetFormat;
  std::string_view path;
};

// Each snippetFormat needs exactly one placeholder for the base URL. The array size is spelled
// out, so a new row means raising the 4 as well.
constexpr std::array<SettingsEntry, 4> kSettingsFiles = {{
    {"cursor", "Cursor settings.json (Settings > Open Settings JSON).", R"("ai.proxyUrl": "{}")",
     kCursorSettingsPath},
    {"vscode", "VS Code settings.json.", R"("openai.baseURL": "{}")", kVSCodeSettingsPath},
    {"vscodium", "VS Code settings.json.", R"("openai.baseURL": "{}")", kVSCodeSettingsPath},
    {"cline", "Cline VS Code extension settings.json.", R"("cline.apiUrl": "{}")", kVSCodeSettingsPath},
}};

// Compares without regard to ASCII case, and any provider other than "anthropic", even an empty
// one, falls back to the OpenAI variable.
std::string baseUrlVariable(std::string_view provider) {
  return toLowerAscii(provider) == "anthropic" ? "ANTHROPIC_BASE_URL" : "OPENAI_BASE_URL";
}

std::string envSnippet(std::string_view variable, std::string_view baseUrl) {
  return fmt::format("export {}={}", variable, baseUrl);
}

Result settingsResult(std::string_view tool, std::string_view baseUrl, std::string_view variable) {
  // The match is exact and case-sensitive: "cursor" finds its row, while "Cursor" runs through to
  // the fallback at the end.
  for (const SettingsEntry& entry : kSettingsFiles) {
    if (entry.tool == tool) {
      return {"settings", std::string(entry.description),
              fmt::format(fmt::runtime(entry.snippetFormat), baseUrl), std::string(entry.path)};
    }
  }
  if (tool == "claude-code") {
    return {"settings", "Claude Code uses ANTHROPIC_BASE_URL via env (no GUI settings).",
            envSnippet("ANTHROPIC_BASE_URL", baseUrl), std::string(variable)};
  }
  if (tool == "aider") {
    return {"settings", "Aider reads OPENAI_BASE_URL / ANTHROPIC_BASE_URL from env.",
            envSnippet(variable, baseUrl), std::string(variable)};
  }
  // An unknown tool is no error: the result keeps its place in the list with an empty snippet and
  // path.
  return {"settings",
          fmt::format("No known settings-file path for {}; use env or shell method instead.", tool), "", ""};
}

std::string certificateAdvice(std::string_view tool, std::string_view certPath) {
  return fmt::format(
      "# With a self-signed certificate, {} has two ways out:\n"
      "# 1. Run the proxy in plain HTTP on loopback: veze proxy --listen 127.0.0.1:9999 (no "
      "--tls-cert/--tls-key).\n"
      "# 2. Trust the certificate as a root: sudo security add-trusted-cert -d -r trustRoot -k "
      "~/Library/Keychains/login.keychain-db {}\n"
      "# Do not set NODE_TLS_REJECT_UNAUTHORIZED=0 globally.",
      tool, certPath);
}

}  // namespace

Status Validate(std::string_view tool, std::string_view baseUrl, std::string_view provider,
                std::string_view /*certPath*/) {
  if (tool.empty()) return fail("tool is required");
  if (baseUrl.empty()) return fail("base URL is required");
  // An exact comparison, so "OpenAI" is refused here although baseUrlVariable would accept any
  // case.
  if (provider != "openai" && provider != "anthropic") return fail("provider must be openai or anthropic");
  return {};
}

std::vector<Result> Configure(std::string_view tool, std::string_view baseUrl, std::string_view provider,
                              std::string_view certPath) {
  const std::string variable = baseUrlVariable(provider);
  std::vector<Result> results = {
      {"env", fmt::format("Set {} so {} sends LLM requests to the proxy.", variable, tool),
       envSnippet(variable, baseUrl), variable},
      {"shell", fmt::format("Shell alias for {} (current session only).", tool),
       fmt::format("alias {0}-proxy='{1}={2} {0}'", tool, variable, baseUrl), "~/.bashrc / ~/.zshrc"},
      settingsResult(tool, baseUrl, variable),
      {"system-proxy",
       fmt::format("System-wide HTTP proxy for {} (requires admin / network preference).", tool),
       fmt::format("http_proxy={0} https_proxy={0} {1}", baseUrl, tool), ""},
  };
  // An empty path means no certificate is in play, and the list then ends after its four fixed
  // suggestions.
  if (!certPath.empty()) {
    results.push_back({"settings",
                       "C-1 Electron certificate demotion: avoid HTTPS on localhost or trust the custom CA.",
                       certificateAdvice(tool, certPath), std::string(certPath)});
  }
  return results;
}

}  // namespace veze::configurator
