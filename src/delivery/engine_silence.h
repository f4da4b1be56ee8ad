// The memory, shared by all processes, of an engine that went silent: when
// a hook found every base URL timing out, later hooks queue their requests
// and answer at once, without touching the network, until the pause runs
// out; the first hook after it probes again. A missing or unreadable file
// means the engine is taken as reachable.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace veze::delivery {

inline constexpr std::string_view kSilenceFile = "engine-silence.json";
inline constexpr std::chrono::milliseconds kFirstSilencePause{5'000};
inline constexpr std::chrono::milliseconds kLongestSilencePause{300'000};

struct EngineSilence {
  Timestamp probedAt;               // when a probe last found the engine silent (UTC)
  std::chrono::milliseconds pause;  // how long hooks stay off the network from then
};

// The recorded silence in `dataDir`, or nullopt when none is recorded or
// the file does not decode.
std::optional<EngineSilence> readSilence(const std::filesystem::path& dataDir);

// Whether `now` falls inside the pause. A clock set back before the probe
// ends the pause rather than stretching it.
bool pauseRuns(const EngineSilence& silence, const Timestamp& now);

// The silence after one more silent probe at `now`: the first pause, then
// twice the previous one, never more than the longest.
EngineSilence nextSilence(const std::optional<EngineSilence>& previous, const Timestamp& now);

// Replaces the file whole (temporary sibling, then rename; 0600).
Status writeSilence(const std::filesystem::path& dataDir, const EngineSilence& silence);
// Removes the file; a missing file is not an error.
Status clearSilence(const std::filesystem::path& dataDir);

}  // namespace veze::delivery
