// PowerShell: a function that starts the MCP server, in the user's profile.

#include "adapters/locations.h"
#include "adapters/text/blocks.h"
#include "adapters/text/text_adapters.h"
#include "adapters/text/user_text.h"
#include "platform/env.h"

namespace veze::adapters::text {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kId = "powershell";
constexpr std::string_view kProfileVariable = "VEZE_PWSH_PROFILE";
constexpr std::string_view kProfileFile = "Microsoft.PowerShell_profile.ps1";

// VEZE_PWSH_PROFILE when set; otherwise where PowerShell itself looks for
// the current user's profile: Documents on Windows, the user configuration
// folder elsewhere.
Result<fs::path> profilePath() {
  if (std::string configured = platform::envOr(kProfileVariable); !configured.empty())
    return fs::path(configured);
  auto home = homeDir();
  if (!home) return fail(home.error());
  if (platform::osName() == "windows") return *home / "Documents" / "PowerShell" / kProfileFile;
  fs::path config = platform::userConfigDir().value_or(*home / ".config");
  return config / "powershell" / kProfileFile;
}

class PowerShellAdapter final : public Adapter {
 public:
  std::string_view ID() const override { return kId; }

  Status Install() const override {
    auto path = profilePath();
    if (!path) return fail(path.error());
    auto existing = readUserText(*path);
    if (!existing) return fail(existing.error());
    auto updated = withPowerShellBlock(existing->value_or(""));
    if (!updated) return {};
    (void)makeUserFolder(path->parent_path());  // the write reports what matters
    return writeUserText(*path, *updated);
  }

  // The profile stays even when the block was all it held.
  Status Uninstall() const override {
    auto path = profilePath();
    if (!path) return fail(path.error());
    auto existing = readUserText(*path);
    if (!existing) return fail(existing.error());
    if (!*existing) return {};
    auto rest = withoutPowerShellBlock(**existing);
    if (!rest) return {};
    return writeUserText(*path, *rest);
  }

  // A profile function cannot be seen from outside a PowerShell session.
  Status Verify() const override { return fail(notVerified()); }
};

}  // namespace

std::unique_ptr<Adapter> powerShellAdapter() { return std::make_unique<PowerShellAdapter>(); }

}  // namespace veze::adapters::text
