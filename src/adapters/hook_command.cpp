#include "adapters/hook_command.h"

#include <algorithm>

#include "adapters/locations.h"
#include "platform/env.h"

namespace veze::adapters {
namespace {

constexpr std::string_view kBareName = "veze";
constexpr std::string_view kKeystoreVariable = "VEZE_KEYSTORE=";

bool isShellSafe(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

// The keystore assignment and the executable, ready for the arguments.
std::string commandHead() {
  std::string head;
  if (std::string keystore = keystoreValue(); !keystore.empty()) {
    head.append(kKeystoreVariable).append(keystore).push_back(' ');
  }
  head.append(shellWord(vezeBin()));
  return head;
}

}  // namespace

std::string vezeBin() {
  if (auto path = platform::executablePath()) return path->string();
  return std::string(kBareName);
}

std::string shellWord(std::string_view text) {
  if (!text.empty() && std::ranges::all_of(text, isShellSafe)) return std::string(text);
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted.append("'\\''");
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string hookCommand(std::string_view tool, std::string_view event) {
  return commandHead() + " emit --event " + std::string(event) + " --tool " + std::string(tool);
}

std::string telemetryCommand(std::string_view tool) {
  return commandHead() + " emit --telemetry --tool " + std::string(tool);
}

}  // namespace veze::adapters
