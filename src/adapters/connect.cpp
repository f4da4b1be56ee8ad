/*
 * Runs adapters in bulk and turns their results into lines of text. installAllAdapters walks the
 * whole registry and follows each install with a check, while ReconcileAdapters starts from the
 * detected tools and looks up an adapter for each. Both keep going after a failed adapter and
 * collect the outcome in their result struct. connectStatusLine installs nothing and reports on a
 * single id.
 */
#include "adapters/connect.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "adapters/registry.h"
#include "adapters/tool_table.h"
#include "detect/detect.h"
#include "keychain/store.h"

namespace veze::adapters {

InstallAllResult installAllAdapters(std::ostream& out) {
  InstallAllResult result;
  for (const auto& adapter : registry()) {
    const std::string id(adapter->ID());
    // Verify runs only after a successful Install, and `connected` counts only adapters that pass
    // both. An adapter that fails either step is added to `failed` once.
    if (auto installed = adapter->Install(); !installed) {
      out << fmt::format("  \u2717 {}: {}\n", id, installed.error().message());
      result.failed.push_back(id);
    } else if (auto verified = adapter->Verify(); !verified) {
      out << fmt::format("  \u2717 {}: installed but not verified ({})\n", id, verified.error().message());
      result.failed.push_back(id);
    } else {
      out << fmt::format("  \u2713 {} ({})\n", id, executionModes(id).value_or(kManual));
      ++result.connected;
    }
  }
  return result;
}

ReconcileResult ReconcileAdapters(std::ostream& out) {
  ReconcileResult result;
  // The bundle itself is not used; loading it only proves that the credentials can be read before
  // any tool's settings are touched.
  if (auto bundle = keychain::Default()->Load(); !bundle) {
    result.error = bundle.error();
    return result;
  }
  for (const detect::Tool& tool : detect::All()) {
    if (!tool.found) continue;
    auto adapter = Get(tool.id);
    // A detected tool without an adapter is passed over and leaves no line and no error.
    if (!adapter) continue;
    if (auto installed = (*adapter)->Install(); !installed) {
      out << fmt::format("  adapter {}: {}\n", tool.id, installed.error().message());
      // Only the first install error is kept, since later ones would hide it; each failure still
      // gets its own line in `out`.
      if (!result.error) result.error = installed.error();
      continue;
    }
    result.installed.push_back(tool.id);
    out << fmt::format("  \u2713 {}\n", tool.name);
  }
  return result;
}

std::string connectStatusLine(std::string_view id) {
  auto adapter = Get(id);
  if (!adapter) return fmt::format("not-found: {} (unknown adapter)", id);
  if (auto verified = (*adapter)->Verify(); !verified) {
    return fmt::format("not-verified: {} ({})", id, verified.error().message());
  }
  // An id that verifies but has no entry in the mode tables is still reported as connected, with
  // "not-found" as its capture mode and the label of rail 0.
  const std::string_view capture = captureModes(id).value_or("not-found");
  const std::string_view rail = railLabel(railByTool(id).value_or(0));
  if (capture == kMcpOnly) {
    return fmt::format("connected: {} ({} \u00b7 {}; telemetry only if the model calls VEZE)", id, capture,
                       rail);
  }
  if (capture == kNeedsConfig) {
    return fmt::format("connected: {} ({} \u00b7 {}; no passive telemetry)", id, capture, rail);
  }
  return fmt::format("connected: {} ({} \u00b7 {})", id, capture, rail);
}

// An empty list gives "[]".
std::string formatIdList(const std::vector<std::string>& ids) {
  return fmt::format("[{}]", fmt::join(ids, " "));
}

}  // namespace veze::adapters
