/*
 * Splits a URL into scheme, host with port, and bare hostname, and rejects malformed input with
 * Go-style messages. parseUrl() narrows one string_view step by step: the fragment goes first,
 * then the scheme, the query and the authority, until the path is left for an escape check.
 * Helpers report a problem as a reason string, where "" means well formed, and parseUrl() puts the
 * quoted input in front. The order matters, since each step relies on the earlier cuts.
 */
#include "transport/url.h"

#include <algorithm>
#include <cctype>

#include "base/strings.h"

namespace veze::transport {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters a host may hold besides letters and digits (sub-delims,
// unreserved marks, the port colon and IPv6 brackets).
bool hostCharAllowed(char c) {
  // Bytes from 0x80 up are let through so that hosts written in UTF-8 pass. The percent sign
  // passes here too; checkHost() has badEscape() look at what follows it.
  if (static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("-._~!$&'()*+,;=:[]<>\"%").find(c) != std::string_view::npos;
}

// The reason a percent escape is malformed, or "" when all are well formed.
std::string badEscape(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // Two more characters must follow the percent sign: "%4" has size 2, so 0 + 2 >= 2 and it is
    // rejected, while "%41" passes.
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
      const std::string_view bad = text.substr(i, std::min<std::size_t>(3, text.size() - i));
      return "invalid URL escape " + quoteGo(bad);
    }
  }
  return "";
}

bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  // A lone ":" passes, because all_of is true for an empty range. The number's size is not
  // checked.
  return std::ranges::all_of(port.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits "scheme:rest"; the reason is set when the scheme is malformed.
std::string_view takeScheme(std::string_view& rest, std::string& reason) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
      // A scheme cannot begin with a digit or mark. That is no error yet: the text is taken as
      // having no scheme, and parseUrl() looks at its first segment later.
      if (i == 0) return {};
      continue;
    }
    if (c == ':') {
      if (i == 0) {
        reason = "missing protocol scheme";
        return {};
      }
      const std::string_view scheme = rest.substr(0, i);
      rest.remove_prefix(i + 1);
      return scheme;
    }
    return {};
  }
  return {};
}

// The reason the host is malformed, or "" when it is well formed.
std::string checkHost(std::string_view host, std::string& hostname) {
  std::string_view name = host;
  std::string_view port;
  if (startsWith(host, "[")) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    // "[::1]:8443" gives the name "::1" and the port ":8443"; the colons inside the brackets are
    // not taken for the port's.
    name = host.substr(1, close - 1);
    port = host.substr(close + 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon);
  }
  if (!validOptionalPort(port)) return "invalid port " + quoteGo(port) + " after host";
  for (char c : host) {
    if (!hostCharAllowed(c)) return "invalid character " + quoteGo(std::string_view(&c, 1)) + " in host name";
  }
  if (auto reason = badEscape(host); !reason.empty()) return reason;
  hostname = std::string(name);
  return "";
}

bool hasControlByte(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20 without
    // this cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

}  // namespace

Result<Url> parseUrl(std::string_view text) {
  const auto failWith = [&](std::string_view reason) {
    return fail("parse " + quoteGo(text) + ": " + std::string(reason));
  };
  // The fragment is cut before the control check, so the checks below do not see it.
  std::string_view rest = text.substr(0, text.find('#'));
  if (hasControlByte(rest)) return failWith("net/url: invalid control character in URL");

  Url url;
  std::string reason;
  url.scheme = toLowerAscii(takeScheme(rest, reason));
  if (!reason.empty()) return failWith(reason);
  // The query is dropped unchecked. Cutting it before the authority is split keeps a slash or @
  // inside it from being taken for part of the host.
  rest = rest.substr(0, rest.find('?'));

  if (!url.scheme.empty() && startsWith(rest, "//")) {
    rest.remove_prefix(2);
    const auto pathStart = rest.find('/');
    std::string_view authority = rest.substr(0, pathStart);
    rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    // User info ends at the last @, so in "a@b@c" the host is "c".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (reason = checkHost(authority, url.hostname); !reason.empty()) return failWith(reason);
    url.host = std::string(authority);
  } else if (url.scheme.empty() && !startsWith(rest, "/")) {
    // A colon here means the text before it was no valid scheme, as in "1a:b"; reading it as a
    // relative path would be ambiguous.
    const std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return failWith("first path segment in URL cannot contain colon");
    }
  }
  if (reason = badEscape(rest); !reason.empty()) return failWith(reason);
  return url;
}

}  // namespace veze::transport
