/*
 * Gathers the adapters of five families into one list, built by the first call of registry(), and
 * looks them up by id. Get hands out a bare pointer; the list keeps ownership.
 */
#include "adapters/registry.h"

#include <algorithm>
#include <string>

#include "adapters/claudecode/claude_code_adapter.h"
#include "adapters/copilot/copilot_adapter.h"
#include "adapters/mcp/mcp_file_adapters.h"
#include "adapters/plugins/plugin_adapters.h"
#include "adapters/text/text_adapters.h"

namespace veze::adapters {
namespace {

constexpr std::string_view kUnknownAdapter = "veze: unknown tool adapter ";

void add(AdapterList& into, AdapterList family) {
  for (auto& adapter : family) into.push_back(std::move(adapter));
}

AdapterList build() {
  AdapterList all;
  // One line per adapter family.
  add(all, claudecode::claudeCodeAdapters());
  add(all, copilot::copilotAdapters());
  add(all, mcp::mcpFileAdapters());
  add(all, plugins::pluginAdapters());
  add(all, text::textAdapters());
  return all;
}

}  // namespace

const AdapterList& registry() {
  // A function-local static is initialised once even when threads race for the first call.
  static const AdapterList adapters = build();
  return adapters;
}

Result<const Adapter*> Get(std::string_view id) {
  const AdapterList& all = registry();
  // The list is searched in order, so the first adapter wins if two share an id.
  auto found = std::ranges::find_if(all, [&](const auto& adapter) { return adapter->ID() == id; });
  if (found == all.end()) return fail(std::string(kUnknownAdapter) + std::string(id));
  return found->get();
}

}  // namespace veze::adapters
