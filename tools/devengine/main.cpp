// veze-devengine: the development engine as a program, for the demo and
// the end-to-end runs. Prints "listening on 127.0.0.1:<port>" first and
// serves until interrupted or terminated.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "blackhole.h"
#include "config/deployment.h"
#include "engine_server.h"
#include "keychain/bundle.h"

namespace {

using veze::devengine::EngineServer;
using veze::devengine::Failure;

constexpr std::string_view kUsage =
    "usage: veze-devengine [--listen 127.0.0.1:PORT] [--bundle bundle.json] [--log FILE]\n"
    "                      [--reply-signal FILE] [--reply-budget FILE] [--pki DIR]\n"
    "                      [--fail refuse|5xx-primary|html|4xx|drop-after-read|blackhole]\n"
    "                      [--reply-checkin FILE] [--checkin-cycle FILE]\n"
    "                      [--release-version V --release-file BINARY]\n"
    "  drop-after-read: the primary reads each signal, then closes the connection unanswered\n"
    "  blackhole: connections are accepted and never answered, not even the TLS handshake\n";

// The signal handler does nothing but set this flag. waitForInterrupt polls it, so stopping the
// server happens on the main thread and not in signal context, where little more than a lock-free
// atomic store is allowed.
std::atomic<bool> interrupted{false};
extern "C" void onSignal(int) { interrupted = true; }

// An empty string means the flag was not given, and main tests each optional field with empty().
// The default port 0 asks for a free one, which is then read from the "listening on" line.
struct Flags {
  std::string listen = "127.0.0.1:0";
  std::string bundle, log, replySignal, replyBudget, failMode, replyCheckin, checkinCycle, releaseVersion,
      releaseFile;
  std::string pki = VEZE_DEVENGINE_PKI_DIR;
};

// Looks each argument up in a table that maps flag names to fields. Every flag takes a value, and
// the next argument is taken as it stands even if it starts with dashes: "--log --fail" logs to a
// file named "--fail". A repeated flag keeps its last value.
bool parseFlags(int argc, char** argv, Flags& flags) {
  const std::pair<std::string_view, std::string*> known[] = {
      {"--listen", &flags.listen},
      {"--bundle", &flags.bundle},
      {"--log", &flags.log},
      {"--reply-signal", &flags.replySignal},
      {"--reply-budget", &flags.replyBudget},
      {"--fail", &flags.failMode},
      {"--pki", &flags.pki},
      {"--reply-checkin", &flags.replyCheckin},
      {"--checkin-cycle", &flags.checkinCycle},
      {"--release-version", &flags.releaseVersion},
      {"--release-file", &flags.releaseFile},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto it = std::ranges::find_if(known, [&](const auto& k) { return k.first == arg; });
    // The bounds test has to come before the argv[++i] below: a flag in last place has no value to
    // read.
    if (it == std::end(known) || i + 1 >= argc) return false;
    *it->second = argv[++i];
  }
  return true;
}

// Binary mode keeps release files byte for byte, which their signatures depend on. An empty file
// gives an empty string; only a file that cannot be opened gives nullopt.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns false for a mode it does not know. "blackhole" is unknown here too, since main handles
// that mode before an EngineServer exists.
bool applyFailMode(EngineServer& server, std::string_view mode) {
  const std::string hosts[] = {std::string(veze::config::kEngineHost), std::string(veze::config::kApexHost),
                               std::string(veze::config::kApiHost)};
  if (mode.empty()) return true;
  if (mode == "5xx-primary") {
    server.failOn(hosts[0], "", Failure::Status(503, R"({"error":"unavailable"})"));
    return true;
  }
  if (mode == "drop-after-read") {
    // Only "/signal" is dropped, so other paths on the primary keep answering.
    server.failOn(hosts[0], "/signal", Failure::DropAfterRead());
    return true;
  }
  // The remaining modes hit all three hosts alike. An unknown mode returns on the first pass,
  // before any failure is registered.
  for (const std::string& host : hosts) {
    if (mode == "refuse")
      server.failOn(host, "", Failure::Refuse());
    else if (mode == "html")
      server.failOn(host, "", Failure::Html());
    else if (mode == "4xx")
      server.failOn(host, "", Failure::Status(400, R"({"error":"bad-request"})"));
    else
      return false;
  }
  return true;
}

// A JSON array of {"status", "body", "delay_ms"} answers, taken in turn.
std::optional<std::vector<veze::devengine::CheckinReply>> readCheckinCycle(const std::string& path) {
  auto text = readFile(path);
  if (!text) return std::nullopt;
  // With exceptions turned off, malformed JSON comes back as a discarded value, which is not an
  // array and so fails the next test together with well-formed JSON of another type.
  auto document = nlohmann::json::parse(*text, nullptr, false);
  if (!document.is_array()) return std::nullopt;
  std::vector<veze::devengine::CheckinReply> cycle;
  // Absent fields take defaults, so {} means status 200, an active body and no delay. An empty
  // array gives an empty cycle, which setCheckinCycle replaces with one default reply.
  for (const auto& entry : document) {
    cycle.push_back({.status = entry.value("status", 200),
                     .body = entry.value("body", std::string(R"({"status":"active"})")),
                     .delay = std::chrono::milliseconds(entry.value("delay_ms", 0))});
  }
  return cycle;
}

// Returns the exit code so that callers can write "return fatal(...)". It is the same 2 that a
// usage error gives.
int fatal(std::string_view message) {
  std::cerr << "veze-devengine: " << message << "\n";
  return 2;
}

void waitForInterrupt() {
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Takes the place of the whole engine but prints the same first line, so a script waiting for the
// port works in either mode. std::endl flushes it even when stdout is a pipe.
int runBlackhole(const std::string& address, int port) {
  veze::devengine::Blackhole blackhole;
  auto bound = blackhole.start(address, port);
  if (!bound) return fatal(bound.error().message());
  std::cout << "listening on " << address << ":" << *bound << std::endl;
  waitForInterrupt();
  blackhole.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Flags flags;
  if (!parseFlags(argc, argv, flags)) {
    std::cerr << kUsage;
    return 2;
  }
  // Splits at the last colon, so an address may contain colons itself: "::1:8443" gives "::1" and
  // 8443.
  const auto colon = flags.listen.rfind(':');
  if (colon == std::string::npos) return fatal("--listen wants ADDRESS:PORT");
  const std::string address = flags.listen.substr(0, colon);
  const int port = std::atoi(flags.listen.c_str() + colon + 1);
  // Branches off before the certificates, bundle and reply files are read, so those flags have no
  // effect in this mode.
  if (flags.failMode == "blackhole") return runBlackhole(address, port);

  // The log callback captures both by reference, so they are declared before the server and
  // outlive it.
  std::ofstream logFile;
  std::mutex logMutex;
  veze::devengine::ServerOptions options{.certChainPath = flags.pki + "/server.pem",
                                         .keyPath = flags.pki + "/server.key",
                                         .extraChainPems = {},
                                         .tls12Only = false,
                                         .trusted = std::nullopt,
                                         .log = nullptr};
  // The CA certificate is optional: without ca.pem the server presents only what server.pem holds.
  if (auto ca = readFile(flags.pki + "/ca.pem")) options.extraChainPems.push_back(*ca);
  if (!flags.bundle.empty()) {
    auto text = readFile(flags.bundle);
    if (!text) return fatal("cannot read " + flags.bundle);
    auto bundle = veze::keychain::decodeBundle(*text);
    if (!bundle) return fatal("bad bundle: " + bundle.error().message());
    // The bundle carries the key as hexadecimal text, while signatures are computed with the raw
    // bytes.
    auto key = veze::hexDecode(bundle->sessionKeyHex);
    if (!key) return fatal("bad bundle: session key is not hexadecimal");
    options.trusted = veze::devengine::Credentials{.deviceHash = bundle->deviceHash, .key = *key};
  }
  if (!flags.log.empty()) {
    logFile.open(flags.log, std::ios::app);
    if (!logFile) return fatal("cannot open " + flags.log);
    options.log = [&](std::string_view line) {
      // Keeps lines whole when requests are logged from several threads; the flush lets a reader
      // follow the file while the server runs.
      std::lock_guard lock(logMutex);
      logFile << line << '\n' << std::flush;
    };
  }

  // Replies, release and failures are all set between here and start(), so the first client
  // already meets the configured behaviour.
  EngineServer server(std::move(options));
  for (const auto& [path, file] :
       {std::pair{"/signal", flags.replySignal}, {"/budget/list", flags.replyBudget}}) {
    if (file.empty()) continue;
    auto body = readFile(file);
    if (!body) return fatal("cannot read " + file);
    server.setReply(path, 200, *body);
  }
  if (!flags.replyCheckin.empty()) {
    auto body = readFile(flags.replyCheckin);
    if (!body) return fatal("cannot read " + flags.replyCheckin);
    server.service().setCheckinReply({.status = 200, .body = *body, .delay = {}});
  }
  if (!flags.checkinCycle.empty()) {
    auto cycle = readCheckinCycle(flags.checkinCycle);
    if (!cycle) return fatal("cannot read the check-in cycle " + flags.checkinCycle);
    server.service().setCheckinCycle(std::move(*cycle));
  }
  // --release-version counts only together with --release-file. Given a file alone, the version
  // stays empty and the version query answers without its version header.
  if (!flags.releaseFile.empty()) {
    auto binary = readFile(flags.releaseFile);
    if (!binary) return fatal("cannot read " + flags.releaseFile);
    veze::devengine::Release release;
    release.version = flags.releaseVersion;
    release.binary = std::move(*binary);
    server.service().setRelease(std::move(release));
  }
  if (!applyFailMode(server, flags.failMode)) return fatal("unknown --fail mode " + flags.failMode);

  auto bound = server.start(address, port);
  if (!bound) return fatal(bound.error().message());
  // Prints the port actually bound, which differs from the requested one when that was 0.
  std::cout << "listening on " << address << ":" << *bound << std::endl;
  waitForInterrupt();
  server.stop();
  return 0;
}
