// Which AI coding tools are present on this machine, judged only by the
// file system and the executable search path: nothing is started and no
// file is read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veze::detect {

enum class Tier { kFull, kCore };

// "full" or "core", as the status report shows it.
std::string_view tierName(Tier tier);

struct Tool {
  std::string id;  // the adapter id of the tool
  std::string name;
  Tier tier = Tier::kCore;
  bool found = false;
};

// Every known tool in a fixed order, probed afresh on each call. Probing
// never fails: any error reads as "not found". PowerShell is always found.
std::vector<Tool> All();

// True when some path names an existing entry; a path holding "*", "?",
// "[" or "]" is a file-name pattern that must match at least one entry.
bool anyExists(const std::vector<std::filesystem::path>& paths);

// True when the executable search finds `name` on PATH.
bool onPath(std::string_view name);

// The pattern matching every installed version folder of a VS Code
// extension (and any extension whose id starts with the same text).
std::filesystem::path vsCodeExtension(std::string_view id);

}  // namespace veze::detect
