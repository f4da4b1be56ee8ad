/*
 * Turns an incoming model call into the request sent to the provider. buildUpstreamRequest first
 * has resolveReference combine the provider's base URL with the incoming request URI: both are
 * split into parts, the parts are merged, dot segments are removed from the target's path, and the
 * result is joined again. It then copies the headers shouldSkipHeader lets through and refuses the
 * call if no Authorization value is left. A parse failure in either URL ends the work before any
 * header is looked at.
 */
#include "proxy/upstream_request.h"

#include <optional>

#include "base/strings.h"

namespace veze::proxy {
namespace {

// Absent and empty are different for the optional parts: "/a?" has an empty query and is joined
// back with its "?", while "/a" has none.
struct UriParts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string parseError(std::string_view text, std::string_view reason) {
  return "parse " + quoteGo(text) + ": " + std::string(reason);
}

Result<UriParts> splitUri(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7f) return fail(parseError(text, "net/url: invalid control character in URL"));
    // A '%' needs two hex digits after it, so "/a%4" fails and the message quotes "%4". The whole
    // text is checked, including a fragment that is dropped below.
    if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
      return fail(parseError(text, "invalid URL escape " + quoteGo(text.substr(i, 3))));
    }
  }
  UriParts parts;
  std::string_view rest = text;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const auto colon = rest.find(':');
  const auto slash = rest.find_first_of("/?");
  // A colon marks a scheme only when it comes before the first '/' or '?'; in "/a:b" it stays part
  // of the path.
  if (colon != std::string_view::npos && colon > 0 && (slash == std::string_view::npos || colon < slash)) {
    parts.scheme = toLowerAscii(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  if (startsWith(rest, "//")) {
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?");
    parts.authority = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  parts.path = std::string(rest);
  return parts;
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (startsWith(input, "../")) {
      input.remove_prefix(3);
    } else if (startsWith(input, "./") || startsWith(input, "/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (startsWith(input, "/../") || input == "/..") {
      // Keeps the slash that starts the next segment and drops the last one written. For
      // "/a/b/../c", output "/a/b" shrinks to "/a", input becomes "/c", and the result is "/a/c".
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const auto last = output.rfind('/');
      output.resize(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 so that a leading '/' moves together with its segment; starting at
      // 0 would find that slash again and never advance.
      const auto next = input.find('/', 1);
      output.append(input.substr(0, next));
      input = next == std::string_view::npos ? std::string_view() : input.substr(next);
    }
  }
  return output;
}

std::string mergePaths(const UriParts& base, std::string_view reference) {
  if (base.authority && base.path.empty()) return "/" + std::string(reference);
  // The reference replaces all after the base's last slash: "/v1/chat" with "models" gives
  // "/v1/models".
  const auto last = base.path.rfind('/');
  return (last == std::string::npos ? "" : base.path.substr(0, last + 1)) + std::string(reference);
}

std::string joinUri(const UriParts& parts) {
  std::string out;
  if (parts.scheme) out += *parts.scheme + ":";
  if (parts.authority) out += "//" + *parts.authority;
  out += parts.path;
  if (parts.query) out += "?" + *parts.query;
  return out;
}

}  // namespace

Result<std::string> resolveReference(std::string_view base, std::string_view target) {
  auto baseParts = splitUri(base);
  if (!baseParts) return fail(baseParts.error());
  auto ref = splitUri(target);
  if (!ref) return fail(ref.error());
  UriParts out;
  if (ref->scheme) {
    out = *ref;
    out.path = removeDotSegments(ref->path);
  } else if (ref->authority) {
    out = *ref;
    out.scheme = baseParts->scheme;
    out.path = removeDotSegments(ref->path);
  } else {
    out.scheme = baseParts->scheme;
    out.authority = baseParts->authority;
    if (ref->path.empty()) {
      out.path = baseParts->path;
      out.query = ref->query ? ref->query : baseParts->query;
    } else {
      out.path =
          removeDotSegments(startsWith(ref->path, "/") ? ref->path : mergePaths(*baseParts, ref->path));
      out.query = ref->query;
    }
  }
  return joinUri(out);
}

Result<UpstreamRequest> buildUpstreamRequest(const ProxiedRequest& request, std::string_view baseUrl) {
  auto url = resolveReference(baseUrl, request.requestUri);
  if (!url) return fail(url.error());
  UpstreamRequest upstream{
      .method = request.method, .url = std::move(*url), .header = {}, .body = request.body};
  for (const auto& [name, values] : request.header) {
    if (shouldSkipHeader(name)) continue;
    for (const auto& value : values) addHeader(upstream.header, name, value);
  }
  // Checked on the filtered copy, so the value tested is the one that would be sent.
  if (firstValue(upstream.header, "Authorization").empty()) return fail(std::string(kMissingAuthorization));
  return upstream;
}

}  // namespace veze::proxy
