// Neovim: a Lua plugin in the user's Neovim plugin folder, which Neovim
// loads at start-up.

#include "adapters/hook_command.h"
#include "adapters/locations.h"
#include "adapters/plugins/plugin_adapters.h"
#include "adapters/plugins/plugin_sources.h"
#include "adapters/text/user_text.h"
#include "platform/env.h"
#include "platform/files.h"

namespace veze::adapters::plugins {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kId = "neovim";

// XDG_CONFIG_HOME when set, else home ".config"; Neovim looks there.
Result<fs::path> pluginPath() {
  std::string xdg = platform::envOr("XDG_CONFIG_HOME");
  fs::path config;
  if (!xdg.empty()) {
    config = xdg;
  } else {
    auto home = homeDir();
    if (!home) return fail(home.error());
    config = *home / ".config";
  }
  return config / "nvim" / "plugin" / "veze.lua";
}

class NeovimAdapter final : public Adapter {
 public:
  std::string_view ID() const override { return kId; }

  Status Install() const override {
    auto path = pluginPath();
    if (!path) return fail(path.error());
    if (auto made = text::makeUserFolder(path->parent_path()); !made) return made;
    return text::writeUserText(*path, neovimPluginSource(vezeBin()));
  }

  // A veze.lua the user wrote, without the mark, stays.
  Status Uninstall() const override {
    auto path = pluginPath();
    if (!path) return fail(path.error());
    auto existing = text::readUserText(*path);
    if (!existing) return fail(existing.error());
    if (!*existing || (*existing)->find(kNeovimMark) == std::string::npos) return {};
    return platform::removeFile(*path);
  }

  // Whether Neovim loads the plugin cannot be seen from outside.
  Status Verify() const override { return fail(notVerified()); }
};

}  // namespace

std::unique_ptr<Adapter> neovimAdapter() { return std::make_unique<NeovimAdapter>(); }

}  // namespace veze::adapters::plugins
