// A data directory with the test credentials in the plain keystore, the
// fake engine that trusts them, and helpers to arrange the session record
// and read what the engine received.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/deployment.h"
#include "fake_engine.h"
#include "file_util.h"
#include "keychain/bundle.h"
#include "state/session_state.h"
#include "temp_env.h"

namespace veze::sessions {

inline const std::string kSession = "3f1c9a2e-5b7d-4c1a-9e8f-0a1b2c3d4e5f";

class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() {
    env_.set("VEZE_KEYSTORE", "file://");
    storeBundle(std::string(test::kTestSessionKeyHex));
  }

  void storeBundle(const std::string& sessionKeyHex) {
    const keychain::Bundle bundle{.userId = "user-1",
                                  .deviceHash = std::string(test::kTestDeviceHash),
                                  .sessionKeyHex = sessionKeyHex,
                                  .issuedAtUnix = 1700000000};
    test::writeText(env_.dataDir() / "bundle.json", *keychain::encodeBundle(bundle));
  }
  void removeBundle() { std::filesystem::remove(env_.dataDir() / "bundle.json"); }

  void saveSession(const state::SessionState& record) { ASSERT_TRUE(state::SaveSession(record)); }
  state::SessionState activeSession(std::string goal = "", bool paused = false, std::string snapshot = "") {
    state::SessionState record;
    record.sessionId = kSession;
    record.goal = std::move(goal);
    record.paused = paused;
    record.contextSnapshotId = std::move(snapshot);
    saveSession(record);
    return record;
  }
  std::filesystem::path sessionFile() const { return env_.dataDir() / "session.json"; }
  std::string sessionBytes() const { return test::readText(sessionFile()); }

  // Every host answers `path` with a connection that cannot be made.
  void engineUnreachable() {
    for (std::string_view host : {config::kEngineHost, config::kApexHost, config::kApiHost}) {
      engine_.failOn(std::string(host), "", devengine::Failure::Refuse());
    }
  }
  // Every base URL answers "/signal" with `status` and `body`.
  void signalFailsEverywhere(int status, const std::string& body) {
    engine_.failOn(std::string(config::kEngineHost), "/signal", devengine::Failure::Status(status, body));
    for (std::string_view host : {config::kApexHost, config::kApiHost}) {
      engine_.failOn(std::string(host), "/engine/v1/signal", devengine::Failure::Status(status, body));
    }
  }

  // The signals the engine accepted, in order.
  std::vector<nlohmann::json> signalsSeen() const {
    std::vector<nlohmann::json> seen;
    for (const auto& request : engine_.requests()) {
      if (request.accepted && request.path == "/signal") seen.push_back(nlohmann::json::parse(request.body));
    }
    return seen;
  }

  test::TempEnv env_;
  test::FakeEngine engine_;
};

}  // namespace veze::sessions
