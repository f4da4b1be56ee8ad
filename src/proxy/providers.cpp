/*
 * Binds each provider's route, names, parsers and base address into one constant entry, so that
 * the routing and relaying code works through function pointers and needs no branch per provider.
 */
#include "proxy/providers.h"

#include "config/deployment.h"
#include "platform/env.h"

namespace veze::proxy {
namespace {

// Development builds may send provider calls to a local stand-in.
std::string baseFor(std::string_view configured, std::string_view devVariable) {
  // Other builds never read the variable; here an empty value counts as unset.
  if constexpr (config::kDevEndpoints) {
    if (std::string dev = platform::envOr(devVariable); !dev.empty()) return dev;
  }
  return std::string(configured);
}

std::string openAIBase() { return baseFor(config::kOpenAiBase, "VEZE_DEV_OPENAI_BASE"); }
std::string anthropicBase() { return baseFor(config::kAnthropicBase, "VEZE_DEV_ANTHROPIC_BASE"); }

}  // namespace

const Provider& openAIProvider() {
  // Built once on first use and never moved, so callers may keep its address until the process
  // exits.
  static const Provider provider{
      .name = "openai",
      .label = "OpenAI",
      .path = "/v1/chat/completions",
      .parseRequest = parseOpenAIRequest,
      .parseResponse = parseOpenAIResponse,
      .newStreamUsage = newOpenAIStreamUsage,
      .baseUrl = openAIBase,
  };
  return provider;
}

const Provider& anthropicProvider() {
  static const Provider provider{
      .name = "anthropic",
      .label = "Anthropic",
      .path = "/v1/messages",
      .parseRequest = parseAnthropicRequest,
      .parseResponse = parseAnthropicResponse,
      .newStreamUsage = newAnthropicStreamUsage,
      .baseUrl = anthropicBase,
  };
  return provider;
}

}  // namespace veze::proxy
