#include "adapters/plugins/plugin_adapters.h"

namespace veze::adapters::plugins {
namespace {

constexpr std::string_view kPiId = "pi";

// Pi reports through its own extension mechanism; connecting it writes
// nothing, and there is nothing to verify from outside.
class PiAdapter final : public Adapter {
 public:
  std::string_view ID() const override { return kPiId; }
  Status Install() const override { return {}; }
  Status Uninstall() const override { return {}; }
  Status Verify() const override { return fail(notVerified()); }
};

}  // namespace

std::unique_ptr<Adapter> piAdapter() { return std::make_unique<PiAdapter>(); }

AdapterList pluginAdapters() {
  AdapterList adapters;
  adapters.push_back(openCodeAdapter());
  adapters.push_back(piAdapter());
  adapters.push_back(neovimAdapter());
  return adapters;
}

}  // namespace veze::adapters::plugins
