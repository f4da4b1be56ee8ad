/*
 * Collects the local status into one Sources value and renders it as text in two forms. Gather
 * reads the credentials, session, tools and spool; only a credentials error stops it, while the
 * other parts are left empty and the formatters test for them. The formatters take the same
 * Sources and change nothing in it, so one gathering can serve both. FormatReport also asks the
 * transport layer for the engine address.
 */
#include "status/report.h"

#include <fmt/format.h>

#include "keychain/store.h"
#include "state/data_dir.h"
#include "transport/client.h"

namespace veze::status {
namespace {

// The values of the identity and session lines start in column 17.
constexpr std::string_view kUserLine = "user_id:        {}\n";
constexpr std::string_view kDeviceLine = "device:         {}...\n";
constexpr std::string_view kEngineLine = "engine:         {}\n";
constexpr std::string_view kSessionLine = "\nsession:        {} ({})\n";
constexpr std::string_view kGoalLine = "goal:           {}\n";
constexpr std::string_view kNoSessionLine = "\nsession:        none (run `veze on` to start)\n";
constexpr std::string_view kAdaptersHeading = "\nInstalled adapters:\n";
constexpr std::string_view kAdapterLine = "  ✓ {} ({})\n";
constexpr std::string_view kSpoolSection =
    "\nDelivery spool:\n"
    "  pending:   {}\n"
    "  enqueued:  {}\n"
    "  delivered: {}\n"
    "  failed:    {}\n";
constexpr std::string_view kOldestLine = "  oldest:    {}s ({} attempts)\n";

constexpr std::string_view kInline = "VEZE · {} · {} tools{}{}";
constexpr std::string_view kInlineContext = " · {} {:.0f}%";
constexpr std::string_view kInlineSpool = " · spool:{}";

constexpr std::size_t kDevicePrefixInReport = 12;
constexpr std::size_t kDevicePrefixInline = 8;
constexpr std::size_t kShortSessionId = 8;

// Context use above kRedAbove percent is red, from kYellowFrom up to it
// yellow, below green.
constexpr double kRedAbove = 85;
constexpr double kYellowFrom = 65;

// Compares the exact percentage, so 65 and 85 are yellow, 64.9 is green and 85.1 is red.
std::string_view contextIndicator(double percent) {
  if (percent > kRedAbove) return "🔴";
  if (percent >= kYellowFrom) return "🟡";
  return "🟢";
}

}  // namespace

Result<Sources> Gather() {
  auto bundle = keychain::Default()->Load();
  if (!bundle) return fail(bundle.error());
  Sources sources{.bundle = std::move(*bundle)};
  // An inactive record is dropped here, so the formatters may take a present session to have a
  // non-empty id.
  if (state::LoadedSession loaded = state::LoadSession(); loaded.active) sources.session = loaded.state;
  for (detect::Tool& tool : detect::All()) {
    if (tool.found) sources.foundTools.push_back(std::move(tool));
  }
  if (auto stats = spool::Stats(state::Dir())) sources.spool = *stats;
  return sources;
}

std::string FormatReport(const Sources& sources) {
  const keychain::Bundle& bundle = sources.bundle;
  std::string out = fmt::format(kUserLine, bundle.userId);
  out += fmt::format(kDeviceLine, bundle.deviceHash.substr(0, kDevicePrefixInReport));
  // front() needs at least one URL in the list; further ones, if there are any, are not shown.
  out += fmt::format(kEngineLine, transport::EngineURLs("").front());
  if (const auto& session = sources.session) {
    out += fmt::format(kSessionLine, session->sessionId.substr(0, kShortSessionId),
                       session->paused ? "paused" : "active");
    if (!session->goal.empty()) out += fmt::format(kGoalLine, session->goal);
  } else {
    out += kNoSessionLine;
  }
  out += kAdaptersHeading;
  for (const detect::Tool& tool : sources.foundTools) {
    out += fmt::format(kAdapterLine, tool.name, detect::tierName(tool.tier));
  }
  if (const auto& spool = sources.spool) {
    out += fmt::format(kSpoolSection, spool->pendingCount, spool->enqueued, spool->delivered, spool->failed);
    if (spool->pendingCount > 0) {
      out += fmt::format(kOldestLine, spool->oldestPendingAgeSec, spool->oldestPendingAttempts);
    }
  }
  return out;
}

std::string FormatInline(const Sources& sources) {
  const std::string& device = sources.bundle.deviceHash;
  // The fragment is all or nothing: a hash of seven characters gives an empty string, eight are
  // enough.
  if (device.size() < kDevicePrefixInline) return "";
  std::string context;
  // A session without a budget has no meaningful percentage to colour.
  if (sources.session && sources.session->tokenBudget > 0) {
    double percent = sources.session->contextPct;
    // The colour comes from the unrounded value and the text from the rounded one, so 85.4 appears
    // as a red 85% and 64.6 as a green 65%.
    context = fmt::format(kInlineContext, contextIndicator(percent), percent);
  }
  std::string spool;
  if (sources.spool && sources.spool->pendingCount > 0)
    spool = fmt::format(kInlineSpool, sources.spool->pendingCount);
  // context and spool bring their own leading separator, so an empty one leaves no gap: 3 tools,
  // 70 percent and 4 pending end in "3 tools · 🟡 70% · spool:4".
  return fmt::format(kInline, device.substr(0, kDevicePrefixInline), sources.foundTools.size(), context,
                     spool);
}

}  // namespace veze::status
