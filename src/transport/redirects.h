// Sending a request with a redirect rule: redirects are either not followed
// (the redirect response is the result) or followed while `allow` lets the
// target through, for at most 10 hops.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "transport/client.h"
#include "transport/http_exchange.h"
#include "transport/url.h"

namespace veze::transport {

// Returns the reason a redirect to `target` is refused, or nullopt.
using RedirectCheck = std::function<std::optional<std::string>(const Url& target)>;

// The result of a request and how its last exchange ended.
struct Sent {
  CallResult result;
  AttemptEnd end = AttemptEnd::kAnswered;
};

// Errors read `Op "url": reason` with the URL of the failing hop. A refused
// redirect keeps the redirect's status; a broken-off body keeps its status.
Sent sendFollowing(HttpRequest request, const RedirectCheck& allow);
Sent sendOnce(const HttpRequest& request);

}  // namespace veze::transport
