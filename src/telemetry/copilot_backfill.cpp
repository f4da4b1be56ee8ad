/*
 * Sends the final token usage of Copilot sessions, read from their event logs, to the engine. Two
 * paths lead there: one polls the log of a single session until a time limit, the other sweeps
 * recent session folders for what is still unsent. Both pass a parsed log to sendCopilotRefinalize
 * and, unless the outcome is kRetry, write a marker file named after the session. These markers
 * are the shared state that keeps a session from being sent again, and processes share it only
 * through the file system.
 */
#include "telemetry/copilot_backfill.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/time.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/process.h"
#include "signals/packet.h"
#include "state/data_dir.h"

namespace veze::telemetry {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kMarkerDir = "copilot-backfill";
constexpr std::string_view kLastSweep = ".last-sweep";
constexpr std::string_view kEventsFile = "events.jsonl";
constexpr std::string_view kCopilotTool = "copilot";
constexpr std::string_view kSignalPath = "/signal";
constexpr std::chrono::seconds kYoungLog{10 * 60};
constexpr std::chrono::seconds kSweepSpacing{90};
constexpr std::chrono::seconds kSweepBudget{8};
constexpr std::chrono::hours kSweepWindow{48};
constexpr std::chrono::seconds kPollInterval{2};
constexpr int kSweepAttempts = 3;

std::optional<CopilotSessionFinal> readFinal(const fs::path& log) {
  auto file = platform::InputFile::open(log);
  if (!file) return std::nullopt;
  return parseCopilotSessionFinal(bytesOf(*file));
}

std::optional<fs::file_time_type> modifiedAt(const fs::path& path) {
  std::error_code ec;
  auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::chrono::seconds ageOf(fs::file_time_type time) {
  return std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - time);
}

// The signer of the device (no session yet), or nullopt when the bundle
// cannot attribute anything.
std::optional<transport::Signer> deviceSigner() {
  auto loaded = transport::loadSigner("");
  if (!loaded || loaded->bundle.userId.empty()) return std::nullopt;
  return loaded->signer;
}

std::string nowText() { return formatRfc3339(Timestamp::now()); }

}  // namespace

// Maps the engine's answer to what the two callers need: kRetry leaves the session open, and every
// other outcome makes them mark it as handled.
RefinalizeOutcome refinalizeOutcome(bool transportFailed, long status, std::string_view body,
                                    std::chrono::seconds logAge) {
  if (transportFailed || status >= 500 || status == 429) return RefinalizeOutcome::kRetry;
  if (status >= 400) return RefinalizeOutcome::kRefused;
  auto answer = json::parse(body);
  if (!answer || !answer->is_object()) return RefinalizeOutcome::kSent;
  auto text = [&](const char* key) {
    auto it = answer->find(key);
    return it != answer->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string state = text("status");
  if (state == "already" || state == "applied") return RefinalizeOutcome::kDone;
  if (state != "ignored") return RefinalizeOutcome::kSent;
  const std::string reason = text("reason");
  // These two reasons are taken as temporary while the log is young: at an age of 599 seconds
  // "no-row" is retried, at 600 it is final.
  if ((reason == "no-row" || reason == "not-ended") && logAge < kYoungLog) return RefinalizeOutcome::kRetry;
  return RefinalizeOutcome::kRefused;
}

RefinalizeOutcome sendCopilotRefinalize(transport::Signer& signer, std::string_view sessionId,
                                        const CopilotSessionFinal& final, fs::file_time_type logModified) {
  // The sweep reuses one signer for several sessions, so the id is replaced on each call, before
  // the client is built from it.
  signer.sessionId = std::string(sessionId);
  nlohmann::json models = nlohmann::json::array();
  for (const auto& m : final.models) {
    models.push_back({{"model", m.model},
                      {"input", m.input},
                      {"output", m.output},
                      {"cache_read", m.cacheRead},
                      {"cache_write", m.cacheWrite},
                      {"turns", m.turns}});
  }
  auto payload = std::make_shared<const nlohmann::json>(nlohmann::json{
      {"refinalize", true}, {"primary_model", final.primaryModel}, {"models", std::move(models)}});
  auto packet =
      signals::NewPacket(signer.deviceHash, sessionId, signals::kSessionRefinalize, kCopilotTool, payload);
  auto body = packet.Marshal();
  if (!body) return RefinalizeOutcome::kRetry;
  auto client = transport::Client::New(signer);
  auto answer = client.DoAny("POST", transport::EngineURLs(kSignalPath), *body);
  return refinalizeOutcome(answer.error.has_value(), answer.status, answer.body, ageOf(logModified));
}

void spawnCopilotFinalizer(std::string_view sessionId) {
  if (sessionId.empty()) return;
  auto self = platform::executablePath();
  if (!self) return;
  (void)platform::spawnDetached({self->string(), "_finalize-copilot", "--session", std::string(sessionId)});
}

// The limit is tested after each pass over the logs, so there is at least one pass once the loop
// is reached, even with a limit of 0. Pauses are cut to the time left: with a limit of 5 seconds
// and instant answers that ask for a retry, passes start at about 0, 2, 4 and 5 seconds. The limit
// is not handed to the request itself.
void finalizeCopilotSessionNow(std::string_view sessionId, std::chrono::seconds limit) {
  if (sessionId.empty()) return;
  const fs::path markers = copilotMarkerDir();
  if (!platform::makeDirs(markers, 0700)) return;
  if (copilotAlreadyBackfilled(markers, sessionId)) return;

  auto candidates = copilotTranscriptPaths(sessionId);
  if (candidates.empty()) return;
  // Existing logs move to the front in their given order; missing ones stay in the list, because a
  // log may appear before a later pass.
  std::stable_partition(candidates.begin(), candidates.end(), isRegularFile);

  const auto deadline = Clock::now() + limit;
  std::optional<transport::Signer> signer;
  for (;;) {
    for (const auto& log : candidates) {
      if (!isRegularFile(log)) continue;
      auto modified = modifiedAt(log);
      auto final = readFinal(log);
      if (!modified || !final || !final->hasUsage()) continue;
      // Credentials are loaded only once a log is worth sending and then kept. Without them no
      // marker is written, so a later sweep can still send the session.
      if (!signer && !(signer = deviceSigner())) return;
      if (sendCopilotRefinalize(*signer, sessionId, *final, *modified) != RefinalizeOutcome::kRetry) {
        copilotMarkBackfilled(markers, sessionId);
        return;
      }
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(left, kPollInterval));
  }
}

void maybeSweepCopilotBackfill(std::string_view currentSessionId) {
  const fs::path markers = copilotMarkerDir();
  if (!copilotSweepDue(markers)) return;
  if (!platform::makeDirs(markers, 0700)) return;
  // Stamped before the sweep, so that one that ends early or finds nothing also counts for the
  // spacing.
  touchCopilotSweep(markers);
  sweepCopilotBackfill(currentSessionId, markers);
}

void sweepCopilotBackfill(std::string_view currentSessionId, const fs::path& markerDir) {
  auto signer = deviceSigner();
  if (!signer) return;
  const auto deadline = Clock::now() + kSweepBudget;
  int attempts = 0;
  for (const auto& root : copilotSessionStateDirs()) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // The error-code forms report failure through ec; a missing root or a failure midway skips
    // this root and goes on to the next.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) continue;
    // Directory order is unspecified, so sorting makes it predictable which sessions use up the
    // attempts.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.path().filename().string() < b.path().filename().string();
    });
    for (const auto& entry : entries) {
      // Both limits hold across all roots and are checked before each entry; a request sent just
      // before the 8 seconds are over may still run past them.
      if (attempts >= kSweepAttempts || Clock::now() >= deadline) return;
      // The folder name serves as the session id and also as the marker's file name, hence the
      // test for separators.
      const std::string name = entry.path().filename().string();
      std::error_code dirError;
      if (!entry.is_directory(dirError) || name == currentSessionId ||
          name.find_first_of("/\\") != std::string::npos || copilotAlreadyBackfilled(markerDir, name)) {
        continue;
      }
      const fs::path log = entry.path() / kEventsFile;
      auto modified = modifiedAt(log);
      if (!isRegularFile(log) || !modified || ageOf(*modified) > kSweepWindow) continue;
      auto final = readFinal(log);
      if (!final || !final->hasUsage()) continue;
      ++attempts;
      if (sendCopilotRefinalize(*signer, name, *final, *modified) != RefinalizeOutcome::kRetry) {
        copilotMarkBackfilled(markerDir, name);
      }
    }
  }
}

fs::path copilotMarkerDir() { return state::Dir() / kMarkerDir; }

bool copilotSweepDue(const fs::path& markerDir) {
  auto last = modifiedAt(markerDir / kLastSweep);
  // A missing or unreadable stamp makes the sweep due at once.
  if (!last || !platform::readFile(markerDir / kLastSweep)) return true;
  return ageOf(*last) > kSweepSpacing;
}

void touchCopilotSweep(const fs::path& markerDir) {
  // Writing the file sets its modification time to now as well.
  (void)platform::writeFile(markerDir / kLastSweep, nowText(), 0600);
}

bool copilotAlreadyBackfilled(const fs::path& markerDir, std::string_view sessionId) {
  std::error_code ec;
  // Only existence counts, the content is not read; an error while checking gives false.
  return fs::exists(markerDir / sessionId, ec);
}

void copilotMarkBackfilled(const fs::path& markerDir, std::string_view sessionId) {
  if (!platform::makeDirs(markerDir, 0700)) return;
  (void)platform::writeFile(markerDir / sessionId, nowText(), 0600);
}

}  // namespace veze::telemetry
