// The process-wide table of adapters by tool id.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "adapters/adapter.h"
#include "base/error.h"

namespace veze::adapters {

using AdapterList = std::vector<std::unique_ptr<Adapter>>;

// Every registered adapter, filled on first use (before any command reads
// it) and only read afterwards. Callers must not rely on the order.
const AdapterList& registry();

// The adapter registered under exactly `id` (no aliases, case counts);
// fails with "veze: unknown tool adapter <id>".
Result<const Adapter*> Get(std::string_view id);

}  // namespace veze::adapters
