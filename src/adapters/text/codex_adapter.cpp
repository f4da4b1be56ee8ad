// Codex: the MCP server entry in home ".codex/config.yaml".

#include "adapters/locations.h"
#include "adapters/text/blocks.h"
#include "adapters/text/text_adapters.h"
#include "adapters/text/user_text.h"
#include "platform/files.h"

namespace veze::adapters::text {
namespace {

namespace fs = std::filesystem;

// The id matches this tool's row in the tool table, where lookups compare it exactly.
constexpr std::string_view kId = "codex";

Result<fs::path> configPath() {
  auto home = homeDir();
  if (!home) return fail(home.error());
  return *home / ".codex" / "config.yaml";
}

class CodexAdapter final : public Adapter {
 public:
  std::string_view ID() const override { return kId; }

  Status Install() const override {
    auto path = configPath();
    if (!path) return fail(path.error());
    auto existing = readUserText(*path);
    if (!existing) return fail(existing.error());
    // A missing file counts as empty text, so a first install and a later one take the same path.
    auto updated = withCodexEntry(existing->value_or(""));
    // No value means there is nothing to write: the call succeeds and touches neither folder nor
    // file.
    if (!updated) return {};
    if (auto made = makeUserFolder(path->parent_path()); !made) return made;
    return writeUserText(*path, *updated);
  }

  Status Uninstall() const override {
    auto path = configPath();
    if (!path) return fail(path.error());
    auto existing = readUserText(*path);
    if (!existing) return fail(existing.error());
    // Without a file there is no entry to remove, and none is created just to say so.
    if (!*existing) return {};
    auto rest = withoutCodexEntry(**existing);
    if (!rest) return {};
    return writeUserText(*path, *rest);
  }

  Status Verify() const override {
    auto path = configPath();
    if (!path) return fail(path.error());
    auto text = platform::readFile(*path);
    // Any read error, a missing file included, ends in the same not-verified error as text without
    // the mark.
    if (!text || text->find(kCodexMark) == std::string::npos) return fail(notVerified());
    return {};
  }
};

}  // namespace

std::unique_ptr<Adapter> codexAdapter() { return std::make_unique<CodexAdapter>(); }

}  // namespace veze::adapters::text
