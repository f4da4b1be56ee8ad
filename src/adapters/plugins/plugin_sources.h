// The plugin files the agent generates for tools that run their own
// plugins: an ES module for OpenCode and a Lua file for Neovim. Both start
// the agent executable themselves on the tool's events.
#pragma once

#include <string>
#include <string_view>

namespace veze::adapters::plugins {

// `vezeBin` is written into the plugin as an exact string literal. With
// `fileKeystore` the children also get VEZE_KEYSTORE (the tool's own value,
// else "file://"), so they read the credentials where the agent keeps them.
std::string openCodePluginSource(std::string_view vezeBin, bool fileKeystore);

// OpenCode reads plugin folders as ES modules only with this package file.
inline constexpr std::string_view kOpenCodePackageJson = "{\"type\":\"module\"}\n";

// The first line marks the file as the agent's own.
inline constexpr std::string_view kNeovimMark = "-- zedo-ro: managed";
std::string neovimPluginSource(std::string_view vezeBin);

}  // namespace veze::adapters::plugins
