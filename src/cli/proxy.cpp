/*
 * Defines the proxy command, which either runs a local proxy until a stop signal arrives or prints
 * the settings that point a tool at it. The configure flag picks the path. Both paths take the
 * listen address and certificate from the same flags, so the printed base URL fits a proxy started
 * with the same values. Running first loads the signer and the session map, and any failure there
 * ends the command before a proxy exists.
 */
#include "cli/proxy.h"

#include <fmt/format.h>

#include <memory>

#include "config/deployment.h"
#include "configurator/configurator.h"
#include "platform/stop_signal.h"
#include "proxy/proxy.h"
#include "state/data_dir.h"
#include "state/session_map.h"
#include "transport/client.h"

namespace veze::cli {
namespace {

// Feeds both the listen flag's default and the URLs in the long help; the example in that flag's
// description is a separate literal and has to be changed by hand.
constexpr std::string_view kDefaultListen = "127.0.0.1:9999";

Status runProxy(const std::string& listen, const std::string& tlsCert, const std::string& tlsKey,
                std::ostream& err) {
  auto loaded = transport::loadSigner("");
  if (!loaded) return fail(loaded.error().wrap("proxy: failed to load signer"));
  // Credentials can load and still lack a user id. The proxy is created with that id, so the
  // command stops here, before the session map is read.
  if (loaded->bundle.userId.empty()) {
    return fail("proxy: the stored credentials carry no user id; connect this device again");
  }
  auto sessionMap = state::LoadSessionMap();
  if (!sessionMap) return fail(sessionMap.error().wrap("proxy: failed to load session mapper"));
  // The loaded map is moved into shared ownership, so sessionMap must not be used after this call.
  auto proxy =
      proxy::Proxy::NewProxy(listen, tlsCert, tlsKey, loaded->signer, loaded->bundle.userId,
                             std::make_shared<state::SessionMap>(std::move(*sessionMap)), state::Dir());
  if (!proxy) return fail(proxy.error().wrap("proxy: failed to create proxy"));
  // Comes before Start, so a stop signal that arrives while the proxy is starting is already
  // caught by the time waitForStopSignal runs.
  platform::catchStopSignals();
  if (auto started = (*proxy)->Start(); !started) return fail(started.error().wrap("proxy: failed to start"));

  err << fmt::format("✓ LLM proxy listening on {}\n", listen);
  if (!tlsCert.empty()) err << fmt::format("  TLS: {}\n", tlsCert);
  err << fmt::format("  Configure your tool with: OPENAI_BASE_URL={}://{}\n",
                     tlsCert.empty() ? "http" : "https", listen);
  // The next call blocks, and without a flush a buffered stream could hold these lines back until
  // shutdown.
  err.flush();
  platform::waitForStopSignal();
  err << "\nShutting down proxy...\n";
  err.flush();
  (*proxy)->Close();
  return {};
}

Status runConfigure(const std::string& tool, const std::string& provider, const std::string& listen,
                    const std::string& tlsCert, std::ostream& out) {
  // The tool flag defaults to an empty string, so leaving it out and passing an empty value both
  // end here.
  if (tool.empty()) return fail("--tool is required with --configure");
  const std::string baseUrl = (tlsCert.empty() ? "http://" : "https://") + listen;
  // Validation runs before the first snippet is written, so a rejected combination prints nothing
  // to out.
  if (auto valid = configurator::Validate(tool, baseUrl, provider, tlsCert); !valid) return valid;
  for (const auto& result : configurator::Configure(tool, baseUrl, provider, tlsCert)) {
    out << fmt::format("# {} ({})\n{}\n\n", result.description, result.method, result.snippet);
  }
  return {};
}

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
      .action = [](Invocation& in) -> Status {
        const FlagSet& flags = in.flags;
        if (flags.getBool("configure")) {
          return runConfigure(flags.getString("tool"), flags.getString("provider"), flags.getString("listen"),
                              flags.getString("tls-cert"), in.out);
        }
        return runProxy(flags.getString("listen"), flags.getString("tls-cert"), flags.getString("tls-key"),
                        in.err);
      },
  });
  // The action looks these flags up by name when it runs, so a renamed flag has to be changed in
  // both places.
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
