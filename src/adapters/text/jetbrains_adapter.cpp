// JetBrains IDEs: the MCP server in an options file of every IDE folder
// under home ".config/JetBrains".

#include <algorithm>
#include <system_error>
#include <vector>

#include "adapters/locations.h"
#include "adapters/text/blocks.h"
#include "adapters/text/text_adapters.h"
#include "adapters/text/user_text.h"
#include "platform/files.h"

namespace veze::adapters::text {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kId = "jetbrains";
constexpr std::string_view kFallbackFile = "vezi-vov.xml";
constexpr std::string_view kNoApplicationElement =
    ": holds no <application> element; the veze block was not added";

// One options file per IDE folder, in name order; the fallback file in the
// JetBrains folder itself when it has no IDE folder or cannot be listed.
Result<std::vector<fs::path>> configPaths() {
  auto home = homeDir();
  if (!home) return fail(home.error());
  fs::path root = *home / ".config" / "JetBrains";
  std::vector<fs::path> ideFolders;
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) ideFolders.push_back(it->path());
  }
  if (error || ideFolders.empty()) return std::vector<fs::path>{root / kFallbackFile};
  std::ranges::sort(ideFolders);
  std::vector<fs::path> paths;
  for (const fs::path& folder : ideFolders) paths.push_back(folder / "options" / "mcp.xml");
  return paths;
}

Status writeXml(const fs::path& path) {
  // An unreadable file is treated as empty, as the IDE would recreate it.
  auto existing = readUserText(path);
  std::string current = existing && *existing ? std::move(**existing) : std::string();
  if (!jetBrainsBlockFits(current)) return fail(path.string() + std::string(kNoApplicationElement));
  auto updated = withJetBrainsBlock(current);
  if (!updated) return {};
  if (auto made = makeUserFolder(path.parent_path()); !made) return made;
  return writeUserText(path, *updated);
}

Status removeXml(const fs::path& path) {
  auto existing = readUserText(path);
  if (!existing) return fail(existing.error());
  if (!*existing) return {};
  auto rest = withoutJetBrainsBlock(**existing);
  if (!rest) return {};
  if (rest->empty()) return platform::removeFile(path);
  return writeUserText(path, *rest);
}

class JetBrainsAdapter final : public Adapter {
 public:
  std::string_view ID() const override { return kId; }

  // Nothing is written for IDEs that have not created their options
  // folder yet: the IDE would not look there before it does.
  Status Install() const override {
    auto paths = configPaths();
    if (!paths) return fail(paths.error());
    std::error_code error;
    if (!fs::is_directory(paths->front().parent_path(), error)) return {};
    for (const fs::path& path : *paths) {
      if (auto written = writeXml(path); !written) return written;
    }
    return {};
  }

  Status Uninstall() const override {
    auto paths = configPaths();
    if (!paths) return fail(paths.error());
    for (const fs::path& path : *paths) {
      if (auto removed = removeXml(path); !removed) return removed;
    }
    return {};
  }

  Status Verify() const override {
    auto paths = configPaths();
    if (!paths) return fail(paths.error());
    for (const fs::path& path : *paths) {
      auto text = platform::readFile(path);
      if (text && text->find(kManagedBegin) != std::string::npos) return {};
    }
    return fail(notVerified());
  }
};

}  // namespace

std::unique_ptr<Adapter> jetBrainsAdapter() { return std::make_unique<JetBrainsAdapter>(); }

}  // namespace veze::adapters::text
