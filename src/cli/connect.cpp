/*
 * Installs tool adapters on request. The single argument picks the path: the word "all" hands the
 * job to installAllAdapters and prints a summary, while other text is looked up as an adapter id,
 * installed, then verified.
 */
#include "cli/connect.h"

#include <fmt/format.h>

#include "adapters/connect.h"
#include "adapters/registry.h"

namespace veze::cli {
namespace {

constexpr std::string_view kAll = "all";

Status connectAll(Invocation& invocation) {
  adapters::InstallAllResult result = adapters::installAllAdapters(invocation.out);
  if (!result.failed.empty()) {
    // The failed ids are printed but the function still returns success, so the output alone tells
    // of them.
    invocation.out << fmt::format("\nfailed: {}\n", adapters::formatIdList(result.failed));
  } else {
    invocation.out << fmt::format("\n{} adapter(s) connected.\n", result.connected);
  }
  return {};
}

Status connectOne(Invocation& invocation, const std::string& id) {
  auto adapter = adapters::Get(id);
  if (!adapter) return fail(adapter.error());
  if (auto installed = (*adapter)->Install(); !installed) return installed;
  // Verify runs once Install has succeeded, so the wrapped error says that the installation itself
  // went through.
  if (auto verified = (*adapter)->Verify(); !verified) {
    return fail(verified.error().wrap(id + " installed but not verified"));
  }
  invocation.out << adapters::connectStatusLine(id) << '\n';
  return {};
}

Status runConnect(Invocation& invocation) {
  const std::string& target = invocation.args.front();
  if (target == kAll) return connectAll(invocation);
  return connectOne(invocation, target);
}

}  // namespace

std::unique_ptr<Command> connectCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = "connect <tool|all>",
      .shortHelp = "Manually install the adapter for a specific tool, or 'all' to connect every adapter.",
      .args = ArgRule::exactly(1),
      .action = runConnect,
  });
}

}  // namespace veze::cli
