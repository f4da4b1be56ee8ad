// Which engine path a request addresses, by host and path: the engine host
// serves the bare paths, the apex and API hosts serve them under
// "/engine/v1", and the engine host also takes the proxy's telemetry path.
#pragma once

#include <string>
#include <string_view>

namespace veze::devengine {

// The engine path ("/signal", ...) or "" when the request addresses none.
std::string enginePathFor(std::string_view host, std::string_view path);

// The Host header's name lower-cased, without a port.
std::string hostWithoutPort(std::string_view hostHeader);

}  // namespace veze::devengine
