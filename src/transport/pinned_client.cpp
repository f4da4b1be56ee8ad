/*
 * Builds HTTP clients bound to one allowed host and runs their GET, HEAD and POST calls. The host
 * is checked when the client is built, again on the request URL in send(), and then on each
 * redirect target through the callback handed to sendFollowing(). Failures come back inside
 * CallResult, with status 0 when the URL is refused before anything is sent.
 */
#include "transport/pinned_client.h"

#include "base/strings.h"
#include "transport/failure_text.h"
#include "transport/hosts.h"
#include "transport/redirects.h"
#include "transport/url.h"

namespace veze::transport {

Result<PinnedHttpClient> PinnedClient(std::string_view host, std::chrono::milliseconds timeout) {
  std::string pinned = toLowerAscii(host);
  if (!isAllowedHost(pinned))
    return fail("veze: refusing to build unpinned client for host " + quoteGo(pinned));
  return PinnedHttpClient(std::move(pinned), timeout);
}

PinnedHttpClient PinnedHttpClient::onOwnConnections() const {
  PinnedHttpClient own = *this;
  own.ownConnections_ = true;
  return own;
}

CallResult PinnedHttpClient::get(const std::string& url, const HeaderFields& headers) const {
  return send("GET", url, std::nullopt, headers);
}

CallResult PinnedHttpClient::head(const std::string& url, const HeaderFields& headers) const {
  return send("HEAD", url, std::nullopt, headers);
}

CallResult PinnedHttpClient::post(const std::string& url, std::string_view body,
                                  const HeaderFields& headers) const {
  return send("POST", url, body, headers);
}

CallResult PinnedHttpClient::send(std::string_view method, const std::string& url,
                                  std::optional<std::string_view> body, const HeaderFields& headers) const {
  auto parsed = parseUrl(url);
  if (!parsed) return CallResult{.status = 0, .body = {}, .error = parsed.error(), .headers = {}};
  // sendFollowing() applies its check to redirect targets, not to the first URL, so the first host
  // has to be compared here.
  if (!equalsIgnoreCaseAscii(parsed->hostname, host_)) {
    const std::string refusal = "veze: refusing to call non-pinned host " + quoteGo(parsed->hostname);
    return CallResult{.status = 0, .body = {}, .error = Error(urlError(method, url, refusal)), .headers = {}};
  }
  // The deadline is a fixed point in time, so redirects share one `timeout_` instead of starting
  // it anew at each hop.
  HttpRequest request{
      .method = std::string(method),
      .url = url,
      .body = body ? std::optional<std::string>(*body) : std::nullopt,
      .headers = {{"User-Agent", "veze"}},
      .deadline = std::chrono::steady_clock::now() + timeout_,
      .ownConnection = ownConnections_,
  };
  // The list holds just the default at this point, so clear() drops nothing of the caller's; it
  // has to run before the insert below.
  for (const auto& field : headers) {
    if (equalsIgnoreCaseAscii(field.first, "User-Agent")) request.headers.clear();
  }
  request.headers.insert(request.headers.end(), headers.begin(), headers.end());
  // The callback borrows `this`; that holds because sendFollowing() is done with it when it
  // returns.
  return sendFollowing(std::move(request),
                       [this](const Url& target) -> std::optional<std::string> {
                         if (equalsIgnoreCaseAscii(target.hostname, host_)) return std::nullopt;
                         return "veze: refusing redirect to " + quoteGo(target.hostname) + " (pinned host " +
                                quoteGo(host_) + ")";
                       })
      .result;
}

}  // namespace veze::transport
