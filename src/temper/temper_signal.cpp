/*
 * Measures what a session changed in its repository and hands the result to durable delivery as
 * one signal. The counts fill a TemperSignal, which becomes a packet, then the marshalled body
 * that is posted. A step that yields nothing ends the work silently.
 */
#include "temper/temper_signal.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "delivery/durable.h"
#include "temper/drift.h"
#include "temper/level.h"

namespace veze::temper {

signals::Packet TemperSignal::BuildPacket(std::string_view deviceHash, std::string_view sessionId,
                                          std::string_view tool) const {
  // The seven keys are present in every payload, zero values included.
  auto payload = std::make_shared<const nlohmann::json>(nlohmann::json{
      {"temper_level", temperLevel},
      {"files_touched", filesTouched},
      {"diff_added", diffAdded},
      {"diff_removed", diffRemoved},
      {"deps_added", depsAdded},
      {"temper_markers", temperMarkers},
      {"est_tokens_out", estTokensOut},
  });
  return signals::NewPacket(deviceHash, sessionId, signals::kTemperRestraint, tool, std::move(payload));
}

void emitTemperDrift(std::string_view sessionId, std::string_view tool, const transport::Signer* signer,
                     const state::SessionState& session) {
  // The signer is dereferenced further down, and the measurement needs both the repository and its
  // starting commit.
  if (signer == nullptr || session.headRefAtStart.empty() || session.repoDir.empty()) return;
  auto drift = ComputeDrift(session.repoDir, session.headRefAtStart);
  if (!drift || drift->empty()) return;

  // The level is read now, at reporting time, not taken from the session's start values.
  const TemperSignal signal{
      .temperLevel = std::string(levelName(ReadLevel(session.repoDir))),
      .filesTouched = drift->files,
      .diffAdded = drift->added,
      .diffRemoved = drift->removed,
      .temperMarkers = drift->markers,
  };
  auto body = signal.BuildPacket(signer->deviceHash, sessionId, tool).Marshal();
  if (!body) return;
  // Delivery failures are the spool's concern; drift never fails a hook.
  delivery::postEngineDurable("signal", "/signal", sessionId, *signer, *body);
}

}  // namespace veze::temper
