/*
 * Builds the shell lines written into other tools' hook settings. Both public commands share
 * commandHead, which puts an optional keystore assignment before the executable and leaves the
 * arguments to its callers. The keystore and path are looked up when the line is built, so a
 * written hook keeps the old values until it is installed again.
 */
#include "adapters/hook_command.h"

#include "adapters/locations.h"
#include "platform/env.h"
#include "platform/shell_word.h"

namespace veze::adapters {
namespace {

constexpr std::string_view kBareName = "veze";
constexpr std::string_view kKeystoreVariable = "VEZE_KEYSTORE=";

// The keystore assignment and the executable, ready for the arguments.
std::string commandHead() {
  std::string head;
  if (std::string keystore = keystoreValue(); !keystore.empty()) {
    head.append(kKeystoreVariable).append(keystore).push_back(' ');
  }
  head.append(platform::shellWord(vezeBin()));
  return head;
}

}  // namespace

std::string vezeBin() {
  if (auto path = platform::executablePath()) return path->string();
  return std::string(kBareName);
}

std::string hookCommand(std::string_view tool, std::string_view event) {
  return commandHead() + " emit --event " + std::string(event) + " --tool " + std::string(tool);
}

std::string telemetryCommand(std::string_view tool) {
  return commandHead() + " emit --telemetry --tool " + std::string(tool);
}

}  // namespace veze::adapters
