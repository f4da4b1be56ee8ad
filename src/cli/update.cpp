/*
 * Carries out updating and uninstalling the agent. An update runs the replaceable installer and
 * then restarts the service if one is installed. An uninstall removes the service, wipes the data
 * and deletes the credentials in that order, collecting failures so that one failed step does not
 * stop the next. Both print the executable's path, which an update has to read before it installs.
 */
#include "cli/update.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <string>
#include <vector>

#include "keychain/store.h"
#include "platform/env.h"
#include "supervisor/supervisor.h"
#include "updater/updater.h"
#include "wipe/wipe.h"

namespace veze::cli {
namespace {

constexpr std::string_view kOnlyLatest =
    "explicit version updates are not supported yet\n\nTo update to the latest signed release, run:\n  "
    "dado-ruzaz "
    "update";

// An unknown path becomes an empty string, which both callers test for before they use it.
std::string executableText() {
  auto path = platform::executablePath();
  return path ? path->string() : "";
}

constexpr std::string_view kNoExecutable = "cannot determine the running executable's path";

Status runUpdate(Invocation& invocation) {
  // Any other version is turned down before the installer runs; leaving the flag out gives
  // "latest" and passes.
  if (invocation.flags.getString("version") != "latest") return fail(std::string(kOnlyLatest));
  // Taken before the install: once the release is renamed into place here,
  // the running image's own path names the backup.
  const std::string binary = executableText();
  // The first call fetches the current installer and the second runs it; on success the result
  // holds the new version.
  auto installed = releaseInstaller()();
  if (!installed) return fail(installed.error());
  if (binary.empty()) return fail(std::string(kNoExecutable));
  auto service = supervisor::ForThisPlatform();
  // A service that is not installed is left alone, so an update never switches it on. A failed
  // restart is only a warning: the new release is already in place, and the command still prints
  // its summary and succeeds.
  if (service->Status().installed) {
    if (auto restarted = service->Start(); !restarted) {
      fmt::print(invocation.err, "dado-ruzaz: update installed but supervisor restart failed: {}\n",
                 restarted.error().message());
    }
  }
  fmt::print(invocation.out, "dado-ruzaz updated\n  version: {}\n  binary:  {}\n", *installed, binary);
  return {};
}

Status runUninstall(Invocation& invocation) {
  std::vector<std::string> problems;
  // The service goes first, so that a running daemon does not write into the data directory while
  // it is being wiped.
  if (auto removed = supervisor::ForThisPlatform()->Uninstall(); !removed) {
    problems.push_back(fmt::format("supervisor: {}", removed.error().message()));
  }
  const wipe::WipeResult wiped = wipe::WipeAll();
  if (!wiped.errors.empty()) problems.push_back(fmt::format("wipe: {}", wiped.errorsText()));
  // A keystore without an entry is already in the wanted state, so kNoCredentials does not count
  // as a problem and an uninstall can be repeated.
  if (auto deleted = keychain::Default()->Delete();
      !deleted && !deleted.error().is(ErrorKind::kNoCredentials)) {
    problems.push_back(fmt::format("keystore: {}", deleted.error().message()));
  }
  const std::string binary = executableText();

  std::ostream& out = invocation.out;
  fmt::print(out, "dado-ruzaz: UNINSTALLED\n");
  fmt::print(out, "  supervisor:   removed\n");
  fmt::print(out, "  data dir:     wiped (files={} bytes={})\n", wiped.unlinked, wiped.bytes);
  fmt::print(out, "  keystore:     cleared\n");
  if (!invocation.flags.getBool("keep-binary") && !binary.empty()) {
    fmt::print(out, "  binary still on disk: {}\n", binary);
    fmt::print(out, "  remove it with:       rm {}\n", binary);
  }
  // Comes after the summary, so the wipe counts are shown even when the command fails. Two
  // failures are joined as in: partial uninstall: supervisor: x; keystore: y.
  if (!problems.empty()) return fail(fmt::format("partial uninstall: {}", fmt::join(problems, "; ")));
  return {};
}

}  // namespace

// The static is created on the first call and returned by reference, so assigning to the result
// replaces the installer for later updates in this process. A substitute has to be in place before
// runUpdate is called.
ReleaseInstaller& releaseInstaller() {
  static ReleaseInstaller installer = [] { return updater::DownloadAndReplace(); };
  return installer;
}

std::unique_ptr<Command> updateCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "update",
      .shortHelp = "Update the dado-ruzaz binary to the latest signed release.",
      .longHelp = "Downloads the latest signed release from the VEZE update endpoint, verifies its Ed25519 "
                  "signature, "
                  "and replaces the current binary in one step.",
      .action = runUpdate,
  });
  // runUpdate compares this value with the same word, so a different default would make a plain
  // update fail.
  command->flags().addString("version", "latest",
                             "Reserved for future use (currently only 'latest' is supported)");
  return command;
}

std::unique_ptr<Command> uninstallCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "uninstall",
      .shortHelp = "Remove the VEZE agent (service + data + keystore entry).",
      .longHelp =
          "Stops the heartbeat service, removes the supervisor unit, wipes the VEZE data directory and "
          "deletes "
          "the stored credential bundle from the keystore. The dado-ruzaz binary itself is not removed: its "
          "absolute path is printed at the end so you can delete it, or run the published uninstall script "
          "instead.",
      .action = runUninstall,
  });
  // The flag only drops the two closing lines about the binary; the uninstall leaves the binary on
  // disk either way.
  command->flags().addBool(
      "keep-binary",
      "Skip the trailing 'rm dado-ruzaz' hint (no-op flag for scripts that already handle binary "
      "removal).");
  return command;
}

}  // namespace veze::cli
