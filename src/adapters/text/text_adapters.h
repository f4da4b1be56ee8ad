// The tools connected by a marked block of text in one of their files:
// JetBrains IDEs (an XML options file), PowerShell (a profile function),
// Aider (a Markdown rule in home AGENTS.md) and Codex (a YAML server
// entry).
#pragma once

#include <memory>

#include "adapters/adapter.h"
#include "adapters/registry.h"

namespace veze::adapters::text {

std::unique_ptr<Adapter> jetBrainsAdapter();
std::unique_ptr<Adapter> powerShellAdapter();
std::unique_ptr<Adapter> aiderAdapter();
std::unique_ptr<Adapter> codexAdapter();

AdapterList textAdapters();

}  // namespace veze::adapters::text
