// libFuzzer target for what the proxy reads from tools and providers: the
// request parsers, the whole-answer parsers and both stream readers. Any
// bytes must parse or be refused without crashing or throwing; counts are
// never negative for input that carries none, and the line splitter never
// hands out a line with a line feed or one longer than its buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "proxy/line_splitter.h"
#include "proxy/provider_messages.h"
#include "proxy/stream_usage.h"

namespace {

void readStream(std::string_view bytes, veze::proxy::StreamUsage& usage) {
  veze::proxy::LineSplitter splitter(512);
  const auto onLine = [&](std::string_view line) {
    if (line.find('\n') != std::string_view::npos || line.size() > 512) __builtin_trap();
    if (line.starts_with("data: ")) return usage.inspect(line.substr(6));
    return true;
  };
  // Split at a byte of the input, so pieces end anywhere in a line.
  const std::size_t cut = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % bytes.size();
  auto first = splitter.feed(bytes.substr(0, cut), onLine);
  if (first && *first) {
    auto rest = splitter.feed(bytes.substr(cut), onLine);
    if (rest && *rest) (void)splitter.finish(onLine);
  }
  (void)usage.counts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  veze::proxy::ProxiedRequest request;
  request.body = std::string(bytes);
  if (veze::proxy::parseOpenAIRequest(request) && request.model.empty()) __builtin_trap();
  if (veze::proxy::parseAnthropicRequest(request) && request.model.empty()) __builtin_trap();
  (void)veze::proxy::parseOpenAIResponse(bytes);
  if (auto counts = veze::proxy::parseAnthropicResponse(bytes); counts && counts->thinking < 0)
    __builtin_trap();
  readStream(bytes, *veze::proxy::newOpenAIStreamUsage());
  readStream(bytes, *veze::proxy::newAnthropicStreamUsage());
  return 0;
}
