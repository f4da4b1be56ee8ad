// The signing engine client: the single way the agent reaches the engine.
// Requests go only to the three service hosts, over TLS 1.3 with the
// service's public keys pinned, and POSTs carry the session's signature.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "keychain/bundle.h"

namespace veze::transport {

// Request header fields as (name, value); an empty value is sent empty.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// What is needed to sign for one session.
struct Signer {
  std::string deviceHash;
  std::string sessionId;  // may be empty: requests not tied to a session
  std::string key;        // raw session key bytes (32)
};

// Outcome of one call. An HTTP status is never an error: a 500 is a
// successful call with status 500.
struct CallResult {
  long status = 0;
  std::string body;
  std::optional<Error> error;
  // Response header names lower-cased; the last value of a name wins.
  std::map<std::string, std::string> headers;
};

// The primary, first-fallback and second-fallback engine URLs for `path`.
std::vector<std::string> EngineURLs(std::string_view path);

// True when a response is worth trying on the next base URL (or later).
bool IsRetriableDeliveryFailure(long status, std::string_view body, const std::optional<Error>& error);

// The failure after every base URL was tried.
struct DeliveryError {
  std::string lastUrl;
  long code = 0;
  std::string body;
  std::optional<Error> err;
  std::string message() const;
};

// How one attempt on one base URL ended, for a caller that paces its
// engine traffic.
enum class AttemptEnd {
  kAnswered,         // a response arrived, whatever its status
  kFailed,           // a transport failure: refused, TLS or pin failure, broken off
  kConnectTimedOut,  // the connect or TLS limit ran out before a connection was up
};

// Limits of one attempt; the client's own limits still apply where smaller.
struct AttemptLimits {
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds connectLimit;
};

// Decides, base URL by base URL, whether and for how long a paced DoAny
// tries, and learns how each attempt ended.
class AttemptPacer {
 public:
  virtual ~AttemptPacer() = default;
  // Limits for the URL at `index` of `count`; nullopt skips it.
  virtual std::optional<AttemptLimits> admit(std::size_t index, std::size_t count) = 0;
  virtual void ended(std::size_t index, AttemptEnd end) = 0;
};

class Client {
 public:
  // A client with the standard settings and a 10 s overall limit; every
  // POST is signed when `signer` is present.
  static Client New(std::optional<Signer> signer);

  // One request to one URL.
  CallResult Do(std::string_view method, const std::string& url, std::string_view body) const;
  // Tries `urls` in order until one gives a final answer. On total failure:
  // status and body of the last attempt and error = the DeliveryError
  // message.
  CallResult DoAny(std::string_view method, const std::vector<std::string>& urls,
                   std::string_view body) const;
  // DoAny under `pacer`: URLs it skips are not tried, the others within its
  // limits. nullopt when no URL was tried at all.
  std::optional<CallResult> DoAny(std::string_view method, const std::vector<std::string>& urls,
                                  std::string_view body, AttemptPacer& pacer) const;

  // The same client, but each of its requests opens a connection of its
  // own and closes it after the answer: the form for requests sent from a
  // thread of their own while others use the process's pooled connections.
  Client onOwnConnections() const;

  const std::optional<Signer>& signer() const { return signer_; }

 private:
  struct Attempt {
    CallResult result;
    AttemptEnd end = AttemptEnd::kAnswered;
  };

  explicit Client(std::optional<Signer> signer) : signer_(std::move(signer)) {}
  Attempt attempt(std::string_view method, const std::string& url, std::string_view body,
                  const std::optional<AttemptLimits>& limits) const;
  std::optional<CallResult> tryInOrder(std::string_view method, const std::vector<std::string>& urls,
                                       std::string_view body, AttemptPacer* pacer) const;
  std::optional<Signer> signer_;
  bool ownConnections_ = false;
};

struct LoadedSigner {
  Signer signer;
  keychain::Bundle bundle;
};

// Signer for `sessionId` from the default keystore's bundle. A keystore
// failure comes back unchanged, its kind kept.
Result<LoadedSigner> loadSigner(std::string_view sessionId);

}  // namespace veze::transport
