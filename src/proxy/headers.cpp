/*
 * Stores and looks up headers under one canonical spelling, so that lookups ignore the case a peer
 * used. Adding and reading both go through the same key function, and tool detection is built on
 * the reader. The hop-by-hop test works on a bare name and needs no map.
 */
#include "proxy/headers.h"

#include <algorithm>
#include <array>

#include "base/strings.h"

namespace veze::proxy {
namespace {

// Entries must be lower case, because shouldSkipHeader lowers the name before comparing.
constexpr std::array<std::string_view, 8> kHopByHop = {
    "connection", "content-length",     "transfer-encoding",
    "upgrade",    "proxy-authenticate", "proxy-authorization",
    "te",         "trailers",
};

// Tools that announce themselves only through their user agent.
constexpr std::array<std::string_view, 6> kUserAgentTools = {"cursor",   "cline", "aider",
                                                             "continue", "zed",   "roo"};

constexpr std::string_view kDefaultTool = "proxy";

bool isTokenByte(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and slip under the range tests.
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80 || u <= 0x20 || u == 0x7f) return false;
  return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

}  // namespace

std::string canonicalHeaderKey(std::string_view name) {
  if (!std::ranges::all_of(name, isTokenByte)) return std::string(name);
  std::string key(name);
  bool upper = true;
  for (char& c : key) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Set after each byte for the next one: "x-API-key" becomes "X-Api-Key".
    upper = c == '-';
  }
  return key;
}

void addHeader(HeaderMap& headers, std::string_view name, std::string value) {
  headers[canonicalHeaderKey(name)].push_back(std::move(value));
}

std::string firstValue(const HeaderMap& headers, std::string_view name) {
  const auto found = headers.find(canonicalHeaderKey(name));
  // A missing header and one whose first value is empty look the same to the caller.
  if (found == headers.end() || found->second.empty()) return "";
  return found->second.front();
}

bool shouldSkipHeader(std::string_view name) {
  return std::ranges::find(kHopByHop, toLowerAscii(name)) != kHopByHop.end();
}

std::string detectClientTool(const HeaderMap& headers) {
  if (std::string tool = firstValue(headers, "X-Veze-Tool"); !tool.empty()) return toLowerAscii(tool);
  const std::string agent = toLowerAscii(firstValue(headers, "User-Agent"));
  // The order of the list decides, not the position in the agent text: if both "zed" and "cursor"
  // occur, the answer is "cursor".
  for (std::string_view tool : kUserAgentTools) {
    if (agent.find(tool) != std::string::npos) return std::string(tool);
  }
  return std::string(kDefaultTool);
}

}  // namespace veze::proxy
