/*
 * Sends requests to the engine, either to one URL or down a list until an answer is final. Every
 * request passes through `attempt`, which checks the host, sets the time limits and signs a POST
 * when there is a signer. `tryInOrder` wraps it for lists: it asks the pacer before each URL,
 * reports back after it, and moves on while the outcome is retriable.
 */
#include "transport/client.h"

#include <algorithm>
#include <chrono>

#include "base/strings.h"
#include "config/deployment.h"
#include "transport/hosts.h"
#include "transport/redirects.h"
#include "transport/signer.h"
#include "transport/url.h"

namespace veze::transport {
namespace {

// Counted afresh for each attempt, so an unpaced walk over three URLs may take about 30 s.
constexpr std::chrono::seconds kOverallLimit{10};
constexpr std::string_view kFallbackPrefix = "/engine/v1";

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

CallResult failure(std::string message) {
  return CallResult{.status = 0, .body = {}, .error = Error(std::move(message)), .headers = {}};
}

// Unsigned requests follow redirects, but only towards the service's
// hosts: any other host would fail the pin check, so it is not dialled.
std::optional<std::string> pinnedTargetOnly(const Url& target) {
  // Lowered first because the host match is case-sensitive; nullopt lets the redirect go on.
  if (isAllowedHost(toLowerAscii(target.hostname))) return std::nullopt;
  return "veze: cert-pin mismatch";
}

}  // namespace

// `path` must start with a slash, as nothing is put in between: "/signal" stays "/signal" on the
// engine host and becomes "/engine/v1/signal" on the other two.
std::vector<std::string> EngineURLs(std::string_view path) {
  const std::string tail(path);
  return {"https://" + std::string(config::kEngineHost) + tail,
          "https://" + std::string(config::kApexHost) + std::string(kFallbackPrefix) + tail,
          "https://" + std::string(config::kApiHost) + std::string(kFallbackPrefix) + tail};
}

// A plain 400 or 401 is final, as is a 200 with a JSON body. The body is checked for the remaining
// statuses too, so a 200 whose body starts with "<html" still moves on to the next URL: a web page
// is not an engine answer.
bool IsRetriableDeliveryFailure(long status, std::string_view body, const std::optional<Error>& error) {
  if (error) return true;
  if (status == 403 || status == 404 || status == 429) return true;
  if (status >= 500) return true;
  if (status >= 300 && status <= 399) return true;
  const std::string page = toLowerAscii(trimSpace(body));
  if (startsWith(page, "<!doctype") || startsWith(page, "<html")) return true;
  return page.find("cf-chl") != std::string::npos || page.find("cloudflare") != std::string::npos;
}

std::string DeliveryError::message() const {
  if (err) return "veze: all engine endpoints failed; last=" + lastUrl + " err=" + err->message();
  return "veze: all engine endpoints failed; last=" + lastUrl + " http=" + std::to_string(code) +
         " body=" + body;
}

Client Client::New(std::optional<Signer> signer) { return Client(std::move(signer)); }

Client Client::onOwnConnections() const {
  Client own = *this;
  own.ownConnections_ = true;
  return own;
}

// Refuses a bad URL or a foreign host before anything is sent. The host is compared with its port,
// so even a service host is refused when the URL names a port.
Client::Attempt Client::attempt(std::string_view method, const std::string& url, std::string_view body,
                                const std::optional<AttemptLimits>& limits) const {
  auto parsed = parseUrl(url);
  if (!parsed) return {failure("invalid url: " + parsed.error().message()), AttemptEnd::kFailed};
  if (!isAllowedHost(parsed->host))
    return {failure("veze: refusing to call non-pinned host " + quoteGo(parsed->host)), AttemptEnd::kFailed};

  HttpRequest request{
      .method = std::string(method),
      .url = url,
      .body = body.empty() ? std::nullopt : std::optional<std::string>(body),
      .headers = {{"Content-Type", "application/json"}, {"User-Agent", "veze"}},
      .deadline = std::chrono::steady_clock::now() + kOverallLimit,
      .ownConnection = ownConnections_,
  };
  if (limits) {
    // The smaller value wins, so a pacer can only shorten an attempt: a deadline 3 s away holds,
    // one 20 s away leaves the 10 s limit.
    request.deadline = std::min(request.deadline, limits->deadline);
    request.connectLimit = std::min(request.connectLimit, limits->connectLimit);
  }
  if (!signer_ || method != "POST") {
    Sent sent = sendFollowing(std::move(request), pinnedTargetOnly);
    return {std::move(sent.result), sent.end};
  }

  // Signed anew in each attempt, so the next URL in a list never gets the previous URL's
  // signature.
  auto signature = sign(*signer_, body, unixNow());
  if (!signature) return {failure(signature.error().message()), AttemptEnd::kFailed};
  for (auto& field : headerFields(*signature)) request.headers.push_back(std::move(field));
  // A signed POST never follows a redirect (the redirect is the answer) and
  // goes out at most once: a repeat would reuse the nonce.
  request.sendBodyOnce = true;
  Sent sent = sendOnce(request);
  return {std::move(sent.result), sent.end};
}

CallResult Client::Do(std::string_view method, const std::string& url, std::string_view body) const {
  return attempt(method, url, body, std::nullopt).result;
}

std::optional<CallResult> Client::tryInOrder(std::string_view method, const std::vector<std::string>& urls,
                                             std::string_view body, AttemptPacer* pacer) const {
  if (urls.empty()) return failure("veze: no endpoints configured");
  DeliveryError last;
  std::optional<CallResult> result;
  for (std::size_t index = 0; index < urls.size(); ++index) {
    std::optional<AttemptLimits> limits;
    if (pacer) {
      limits = pacer->admit(index, urls.size());
      // A skipped URL gets no `ended` call and leaves `result` alone; if all are skipped, the
      // function returns nullopt.
      if (!limits) continue;
    }
    Attempt tried = attempt(method, urls[index], body, limits);
    if (pacer) pacer->ended(index, tried.end);
    result = std::move(tried.result);
    // An answer returned here has no error set, since any error counts as retriable.
    if (!IsRetriableDeliveryFailure(result->status, result->body, result->error)) return result;
    last = DeliveryError{
        .lastUrl = urls[index], .code = result->status, .body = result->body, .err = result->error};
  }
  // Set even when the last attempt was an HTTP answer: a final 503 keeps its status and body but
  // now carries an error.
  if (result) result->error = Error(last.message());
  return result;
}

CallResult Client::DoAny(std::string_view method, const std::vector<std::string>& urls,
                         std::string_view body) const {
  // Without a pacer no URL is skipped and an empty list yields a failure, so there is always a
  // value to dereference.
  return *tryInOrder(method, urls, body, nullptr);
}

std::optional<CallResult> Client::DoAny(std::string_view method, const std::vector<std::string>& urls,
                                        std::string_view body, AttemptPacer& pacer) const {
  return tryInOrder(method, urls, body, &pacer);
}

}  // namespace veze::transport
