#include "cli/proxy.h"

#include <fmt/format.h>

#include "cli/pending.h"
#include "config/deployment.h"

namespace veze::cli {
namespace {

constexpr std::string_view kDefaultListen = "127.0.0.1:9999";

}  // namespace

std::unique_ptr<Command> proxyCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "proxy",
      .shortHelp = "Start the LLM proxy server for tool telemetry",
      .longHelp =
          fmt::format("Start a local LLM proxy server that intercepts OpenAI and Anthropic API calls,\n"
                      "instruments them with telemetry, and forwards them to the upstream provider.\n\n"
                      "Configure your tool to use the proxy by setting:\n"
                      "  OPENAI_BASE_URL=http://{0}\n"
                      "  ANTHROPIC_BASE_URL=http://{0}\n\n"
                      "See {1} for configuration examples.",
                      kDefaultListen, config::kProxyDocsUrl),
      .action = notAvailableYet,
  });
  FlagSet& flags = command->flags();
  flags.addString("listen", std::string(kDefaultListen), "Listen address (e.g. 127.0.0.1:9999)");
  flags.addString("tls-cert", "", "Path to TLS certificate PEM file");
  flags.addString("tls-key", "", "Path to TLS key PEM file");
  flags.addBool("configure", "Print configuration snippets for a tool instead of starting the proxy");
  flags.addString("tool", "", "Tool to configure (e.g. cursor, vscode, claude-code)");
  flags.addString("provider", "openai", "LLM provider the tool uses (openai or anthropic)");
  return command;
}

}  // namespace veze::cli
