#include "cli/service_wiring.h"

namespace veze::cli {

// LEAD: wire adapters' ReconcileAdapters(out) here.
ReconcileOutcome reconcileAdapters(std::ostream&) { return {}; }

// LEAD: wire adapters' runPostUpdateRepair() here.
void runPostUpdateRepair() {}

// LEAD: wire proxy's ReadCounterAt(state::Dir()) here.
std::int64_t readProxyCallCount() { return 0; }

}  // namespace veze::cli
