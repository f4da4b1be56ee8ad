/*
 * Collects one new adapter per text-configured tool, in a fixed order, into a list for the caller.
 */
#include "adapters/text/text_adapters.h"

namespace veze::adapters::text {

AdapterList textAdapters() {
  AdapterList adapters;
  adapters.push_back(codexAdapter());
  adapters.push_back(jetBrainsAdapter());
  adapters.push_back(aiderAdapter());
  adapters.push_back(powerShellAdapter());
  return adapters;
}

}  // namespace veze::adapters::text
