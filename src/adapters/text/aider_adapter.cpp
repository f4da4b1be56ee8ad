// Aider: a rule in home AGENTS.md that asks the model to report its usage
// through the MCP server.

#include "adapters/locations.h"
#include "adapters/text/blocks.h"
#include "adapters/text/text_adapters.h"
#include "adapters/text/user_text.h"
#include "config/deployment.h"
#include "platform/files.h"

namespace veze::adapters::text {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kId = "aider";
constexpr std::string_view kRulesFile = "AGENTS.md";

Result<fs::path> rulesPath() {
  auto home = homeDir();
  if (!home) return fail(home.error());
  return *home / kRulesFile;
}

class AiderAdapter final : public Adapter {
 public:
  std::string_view ID() const override { return kId; }

  // Edits the text in memory and writes only when it changes, so a repeated install leaves a
  // current file untouched.
  Status Install() const override {
    auto path = rulesPath();
    if (!path) return fail(path.error());
    auto existing = readUserText(*path);
    if (!existing) return fail(existing.error());
    // An absent text is edited as an empty one.
    auto updated = withAiderBlock(existing->value_or(""), config::kWebsiteUrl);
    // No new text counts as success: the block is current, or its begin mark has no end mark after
    // it.
    if (!updated) return {};
    if (auto made = makeUserFolder(path->parent_path()); !made) return made;
    return writeUserText(*path, *updated);
  }

  // AGENTS.md is shared with other rules and stays even when empty.
  Status Uninstall() const override {
    auto path = rulesPath();
    if (!path) return fail(path.error());
    auto existing = readUserText(*path);
    if (!existing) return fail(existing.error());
    if (!*existing) return {};
    auto rest = withoutAiderBlock(**existing);
    // Without a complete block there is nothing to cut, and the file is not rewritten.
    if (!rest) return {};
    return writeUserText(*path, *rest);
  }

  // Looks for the two marks but not at the wording between them, so an outdated block still
  // passes. A failed read is reported as notVerified, not with its own error.
  Status Verify() const override {
    auto path = rulesPath();
    if (!path) return fail(path.error());
    auto text = platform::readFile(*path);
    if (!text || text->find(kManagedBegin) == std::string::npos ||
        text->find(kManagedEnd) == std::string::npos) {
      return fail(notVerified());
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<Adapter> aiderAdapter() { return std::make_unique<AiderAdapter>(); }

}  // namespace veze::adapters::text
