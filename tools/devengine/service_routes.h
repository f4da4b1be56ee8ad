// The service's API face beside the engine: the daemon's check-in
// (POST /v1/heartbeat, its own HMAC over timestamp and body), the release
// lookup (HEAD /api/dist?v=latest) and signed release downloads
// (GET /releases/<version>/<name> and its ".sig"), all on the API host.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signature_check.h"

namespace veze::devengine {

// One scripted check-in answer.
struct CheckinReply {
  int status = 200;
  std::string body = R"({"status":"active"})";
  std::chrono::milliseconds delay{0};  // waits before answering
};

// The release the distribution endpoint names as current.
struct Release {
  std::string version;  // the X-Veze-Version answer; "" leaves the header out
  std::string binary;   // the bytes served, compressed or not
  std::string contentType = "application/octet-stream";
  // The ".sig" body; nullopt signs `signedBytes` (or `binary`) with the
  // development release key.
  std::optional<std::string> signature;
  std::optional<std::string> signedBytes;  // what was compressed into `binary`
  int signatureStatus = 200;               // 404: no signature published
  std::optional<std::size_t> cutShortAt;   // the connection drops after this many bytes
};

struct ServiceAnswer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::map<std::string, std::string> headers;
  std::optional<std::size_t> cutShortAt;
  bool accepted = false;
};

// Raw Ed25519 signature of `bytes` with the PEM private key at `pemPath`.
std::optional<std::string> signWithPem(const std::string& pemPath, std::string_view bytes);

class ServiceRoutes {
 public:
  using HeaderLookup = SignatureCheck::HeaderLookup;

  ServiceRoutes(std::optional<Credentials> trusted, std::string releaseKeyPem);

  // The answer when `path` on `host` is one of the service's own routes.
  std::optional<ServiceAnswer> answer(std::string_view method, std::string_view host, std::string_view path,
                                      std::string_view versionQuery, const HeaderLookup& header,
                                      std::string_view body);

  // Every check-in gets this answer.
  void setCheckinReply(CheckinReply reply);
  // Check-ins take these answers in turn, starting over after the last.
  void setCheckinCycle(std::vector<CheckinReply> cycle);
  void setRelease(Release release);

 private:
  std::optional<ServiceAnswer> checkin(const HeaderLookup& header, std::string_view body);
  ServiceAnswer releaseFile(std::string_view path);
  std::string checkinProblem(const HeaderLookup& header, std::string_view body) const;

  std::optional<Credentials> trusted_;
  std::string releaseKeyPem_;
  std::mutex mutex_;
  std::vector<CheckinReply> cycle_{CheckinReply{}};
  std::size_t turn_ = 0;
  std::optional<Release> release_;
};

}  // namespace veze::devengine
