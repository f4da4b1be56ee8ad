/*
 * Sends a request through exchange() and turns the HttpReply into a Sent, either as it comes or
 * after following redirects. sendFollowing() keeps one HttpRequest and rewrites it for each hop
 * until a reply is final or a redirect is refused. Both ways also report how the last exchange
 * ended, which the status and error text alone do not spell out.
 */
#include "transport/redirects.h"

#include "transport/failure_text.h"

namespace veze::transport {
namespace {

constexpr int kMaxRedirects = 10;

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A refused redirect: the redirect itself was an answer.
Sent failed(std::string_view op, const std::string& url, std::string_view reason, long status,
            std::string body) {
  return Sent{.result = {.status = status,
                         .body = std::move(body),
                         .error = Error(urlError(op, url, reason)),
                         .headers = {}},
              .end = AttemptEnd::kAnswered};
}

AttemptEnd endOf(const HttpReply& reply) {
  // A status counts as an answer even when `failure` is set because the body broke off.
  if (reply.status != 0 || !reply.failure) return AttemptEnd::kAnswered;
  return reply.connectTimedOut ? AttemptEnd::kConnectTimedOut : AttemptEnd::kFailed;
}

Sent toResult(std::string_view op, const HttpRequest& request, HttpReply reply) {
  const AttemptEnd end = endOf(reply);
  if (reply.failure) {
    Sent sent = failed(op, request.url, *reply.failure, reply.status, std::move(reply.body));
    // failed() presets kAnswered, which does not fit a request that got no response, so the end
    // worked out above replaces it.
    sent.end = end;
    return sent;
  }
  return Sent{.result = {.status = reply.status,
                         .body = std::move(reply.body),
                         .error = std::nullopt,
                         .headers = std::move(reply.headers)},
              .end = end};
}

// 301, 302 and 303 turn a request with a body into a body-less GET; 307
// and 308 repeat it as it was.
void rewriteForRedirect(HttpRequest& request, long status, std::string target) {
  request.url = std::move(target);
  if (status == 307 || status == 308) return;
  if (request.method != "GET" && request.method != "HEAD") request.method = "GET";
  request.body.reset();
}

}  // namespace

Sent sendOnce(const HttpRequest& request) { return toResult(request.method, request, exchange(request)); }

Sent sendFollowing(HttpRequest request, const RedirectCheck& allow) {
  // Errors name the method the caller asked for: a POST that a 302 has turned into a GET is still
  // reported as a POST.
  const std::string op = request.method;
  for (int hops = 0;; ++hops) {
    HttpReply reply = exchange(request);
    if (reply.failure || !isFollowedRedirect(reply.status) || reply.redirectUrl.empty()) {
      return toResult(op, request, std::move(reply));
    }
    const std::string& target = reply.redirectUrl;
    // Hops 0 to 9 may be followed, so at most 11 requests go out; a redirect in the eleventh reply
    // ends here.
    if (hops == kMaxRedirects) return failed(op, target, "stopped after 10 redirects", reply.status, "");
    auto parsed = parseUrl(target);
    if (!parsed) return failed(op, target, parsed.error().message(), reply.status, "");
    if (auto refusal = allow(*parsed)) return failed(op, target, *refusal, reply.status, "");
    rewriteForRedirect(request, reply.status, target);
  }
}

}  // namespace veze::transport
