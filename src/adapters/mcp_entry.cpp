/*
 * Builds the launch entry from the shared constants and tests values for the managed mark.
 */
#include "adapters/mcp_entry.h"

namespace veze::adapters {

nlohmann::json mcpLaunchEntry() {
  nlohmann::json args = nlohmann::json::array();
  for (std::string_view arg : kMcpArgs) args.push_back(arg);
  return {{"command", kMcpCommand}, {"args", std::move(args)}};
}

bool isManaged(const nlohmann::json& value) {
  if (!value.is_object()) return false;
  auto mark = value.find(kManagedMember);
  // The type test comes first because get<bool> throws on other types.
  return mark != value.end() && mark->is_boolean() && mark->get<bool>();
}

}  // namespace veze::adapters
