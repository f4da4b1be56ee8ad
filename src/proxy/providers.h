// What differs between the two provider routes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "proxy/provider_messages.h"
#include "proxy/stream_usage.h"

namespace veze::proxy {

struct Provider {
  std::string_view name;   // "openai", as reports name it
  std::string_view label;  // "OpenAI", as messages name it
  std::string_view path;   // the route
  Status (*parseRequest)(ProxiedRequest&);
  Result<TokenCounts> (*parseResponse)(std::string_view);
  std::unique_ptr<StreamUsage> (*newStreamUsage)();
  // The provider's base URL: scheme and host.
  std::string (*baseUrl)();
};

const Provider& openAIProvider();
const Provider& anthropicProvider();

}  // namespace veze::proxy
