// The shapes adapters share inside other tools' files: how a tool starts
// the agent's MCP server, and the mark on entries the agent wrote.
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace veze::adapters {

// The MCP server is a separate package that the tool fetches and runs.
inline constexpr std::string_view kMcpCommand = "npx";
inline constexpr std::array<std::string_view, 2> kMcpArgs = {"-y", "vezi-vov@latest"};
// The member under a tool's server map that holds the launch entry.
inline constexpr std::string_view kMcpServerName = "veze";

// Member set to true on every hook entry the agent appends.
inline constexpr std::string_view kManagedMember = "_veze_managed";

// {"command": "npx", "args": ["-y", "vezi-vov@latest"]}
nlohmann::json mcpLaunchEntry();

// True for an object whose managed mark is the boolean true; a mark that
// is false, a string or missing belongs to the user.
bool isManaged(const nlohmann::json& value);

}  // namespace veze::adapters
