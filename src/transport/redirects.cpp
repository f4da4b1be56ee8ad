#include "transport/redirects.h"

#include "transport/failure_text.h"

namespace veze::transport {
namespace {

constexpr int kMaxRedirects = 10;

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

CallResult failed(std::string_view op, const std::string& url, std::string_view reason, long status,
                  std::string body) {
  return CallResult{
      .status = status, .body = std::move(body), .error = Error(urlError(op, url, reason)), .headers = {}};
}

CallResult toResult(std::string_view op, const HttpRequest& request, HttpReply reply) {
  if (reply.failure) return failed(op, request.url, *reply.failure, reply.status, std::move(reply.body));
  return CallResult{.status = reply.status,
                    .body = std::move(reply.body),
                    .error = std::nullopt,
                    .headers = std::move(reply.headers)};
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

CallResult sendOnce(const HttpRequest& request) {
  return toResult(request.method, request, exchange(request));
}

CallResult sendFollowing(HttpRequest request, const RedirectCheck& allow) {
  const std::string op = request.method;
  for (int hops = 0;; ++hops) {
    HttpReply reply = exchange(request);
    if (reply.failure || !isFollowedRedirect(reply.status) || reply.redirectUrl.empty()) {
      return toResult(op, request, std::move(reply));
    }
    const std::string& target = reply.redirectUrl;
    if (hops == kMaxRedirects) return failed(op, target, "stopped after 10 redirects", reply.status, "");
    auto parsed = parseUrl(target);
    if (!parsed) return failed(op, target, parsed.error().message(), reply.status, "");
    if (auto refusal = allow(*parsed)) return failed(op, target, *refusal, reply.status, "");
    rewriteForRedirect(request, reply.status, target);
  }
}

}  // namespace veze::transport
