// The tools connected by a plugin the agent writes into their plugin
// folders (OpenCode, Neovim), and Pi, which needs nothing written.
#pragma once

#include <memory>

#include "adapters/adapter.h"
#include "adapters/registry.h"

namespace veze::adapters::plugins {

std::unique_ptr<Adapter> openCodeAdapter();
std::unique_ptr<Adapter> neovimAdapter();
std::unique_ptr<Adapter> piAdapter();

AdapterList pluginAdapters();

}  // namespace veze::adapters::plugins
