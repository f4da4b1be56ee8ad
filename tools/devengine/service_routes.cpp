/*
 * Answers the check-in, version query and release download routes of the API host from replies and
 * a release held in memory. answer() picks the route and returns nullopt for a request that is not
 * one of these, leaving it to the caller; a refusal is a real answer with an error code as JSON.
 * One mutex guards the reply cycle, its turn counter and the release, so the setters may run while
 * requests are served. The credentials and the signing key path are set at construction and read
 * without the lock.
 */
#include "service_routes.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/crypto.h"
#include "base/json_writer.h"
#include "config/deployment.h"

namespace veze::devengine {
namespace {

constexpr std::string_view kCheckinPath = "/v1/heartbeat";
constexpr std::string_view kDistPath = "/api/dist";
constexpr std::string_view kReleasesPrefix = "/releases/";
constexpr std::string_view kSignatureSuffix = ".sig";
// Applies in both directions and includes the limit: a timestamp 300 seconds off passes, 301 is
// refused.
constexpr long kMaxClockSkewSeconds = 300;

std::string errorBody(std::string_view code) {
  json::Writer writer;
  writer.beginObject().key("error").string(code).endObject();
  return writer.finish().value_or("{}");
}

ServiceAnswer refusal(int status, std::string_view code) {
  return ServiceAnswer{.status = status,
                       .body = errorBody(code),
                       .contentType = "application/json",
                       .headers = {},
                       .cutShortAt = {},
                       .accepted = false};
}

}  // namespace

// Returns the raw signature bytes, or nullopt if the key cannot be read or signing fails.
std::optional<std::string> signWithPem(const std::string& pemPath, std::string_view bytes) {
  FILE* file = std::fopen(pemPath.c_str(), "r");
  if (file == nullptr) return std::nullopt;
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (key == nullptr) return std::nullopt;
  // 64 bytes is the size of an Ed25519 signature. Such keys take no separate digest, hence the
  // null digest and the one-shot EVP_DigestSign call below.
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool signedOk =
      context != nullptr && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  // Both are freed before the result is tested, so success and failure share one cleanup path;
  // freeing a null context does nothing.
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  if (!signedOk) return std::nullopt;
  signature.resize(length);
  return signature;
}

ServiceRoutes::ServiceRoutes(std::optional<Credentials> trusted, std::string releaseKeyPem)
    : trusted_(std::move(trusted)), releaseKeyPem_(std::move(releaseKeyPem)) {}

// A single reply is a cycle of one, so it repeats for every check-in.
void ServiceRoutes::setCheckinReply(CheckinReply reply) { setCheckinCycle({std::move(reply)}); }

void ServiceRoutes::setCheckinCycle(std::vector<CheckinReply> cycle) {
  std::lock_guard lock(mutex_);
  // checkin() takes the turn modulo the cycle's size, so the cycle must never become empty.
  cycle_ = cycle.empty() ? std::vector<CheckinReply>{CheckinReply{}} : std::move(cycle);
  turn_ = 0;
}

void ServiceRoutes::setRelease(Release release) {
  std::lock_guard lock(mutex_);
  release_ = std::move(release);
}

// Returns the error code to answer with, or an empty string when the request passes. Without
// trusted credentials every request passes.
std::string ServiceRoutes::checkinProblem(const HeaderLookup& header, std::string_view body) const {
  if (!trusted_) return "";
  const std::string device = header("X-Veze-Device");
  const std::string timestamp = header("X-Veze-Timestamp");
  const std::string signature = header("X-Veze-Signature");
  if (device.empty() || timestamp.empty() || signature.empty()) return "missing-signature";
  if (device != trusted_->deviceHash) return "unknown-device";
  // Text that is not a number reads as 0, far from the current time, and is refused as stale.
  const long sent = std::strtol(timestamp.c_str(), nullptr, 10);
  const long now = static_cast<long>(std::time(nullptr));
  if (std::labs(now - sent) > kMaxClockSkewSeconds) return "stale-timestamp";
  // The signature covers the timestamp exactly as sent, a newline and the body: timestamp "1000"
  // with body "{}" signs "1000\n{}".
  std::string signedText = timestamp;
  signedText.append("\n").append(body);
  if (crypto::hmacSha256Hex(trusted_->key, signedText) != signature) return "hmac-mismatch";
  return "";
}

// A refused check-in returns before the counter moves, so it does not use up a scripted reply.
std::optional<ServiceAnswer> ServiceRoutes::checkin(const HeaderLookup& header, std::string_view body) {
  if (const std::string problem = checkinProblem(header, body); !problem.empty())
    return refusal(401, problem);
  CheckinReply reply;
  {
    std::lock_guard lock(mutex_);
    // With three replies, turns 0, 1, 2, 3 pick replies 0, 1, 2, 0. The reply is copied so that
    // the delay below runs without the lock and does not hold up other requests.
    reply = cycle_[turn_++ % cycle_.size()];
  }
  if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
  return ServiceAnswer{.status = reply.status,
                       .body = reply.body,
                       .contentType = "application/json",
                       .headers = {},
                       .cutShortAt = {},
                       .accepted = reply.status >= 200 && reply.status < 300};
}

ServiceAnswer ServiceRoutes::releaseFile(std::string_view path) {
  std::lock_guard lock(mutex_);
  if (!release_) return refusal(404, "no-release");
  // The closing slash keeps version "1.2" from matching "/releases/1.2.1/". The file name after it
  // is not checked; only the suffix tells signature from binary.
  const std::string binaryPath = std::string(kReleasesPrefix) + release_->version + "/";
  if (!path.starts_with(binaryPath)) return refusal(404, "unknown-version");
  if (path.ends_with(kSignatureSuffix)) {
    if (release_->signatureStatus != 200) return refusal(release_->signatureStatus, "no-signature");
    auto signature = release_->signature;
    // A preset signature is served as it is. Otherwise one is made on each request, over
    // signedBytes if set, so it can cover other bytes than the binary served.
    if (!signature) signature = signWithPem(releaseKeyPem_, release_->signedBytes.value_or(release_->binary));
    if (!signature) return refusal(500, "cannot-sign");
    return ServiceAnswer{.status = 200,
                         .body = *signature,
                         .contentType = "application/octet-stream",
                         .headers = {},
                         .cutShortAt = {},
                         .accepted = true};
  }
  return ServiceAnswer{.status = 200,
                       .body = release_->binary,
                       .contentType = release_->contentType,
                       .headers = {},
                       .cutShortAt = release_->cutShortAt,
                       .accepted = true};
}

std::optional<ServiceAnswer> ServiceRoutes::answer(std::string_view method, std::string_view host,
                                                   std::string_view path, std::string_view versionQuery,
                                                   const HeaderLookup& header, std::string_view body) {
  if (host != config::kApiHost) return std::nullopt;
  if (method == "POST" && path == kCheckinPath) return checkin(header, body);
  if ((method == "HEAD" || method == "GET") && path == kDistPath) {
    if (versionQuery != "latest") return refusal(400, "unsupported-version-query");
    std::lock_guard lock(mutex_);
    if (!release_) return refusal(404, "no-release");
    ServiceAnswer found{.status = 200,
                        .body = {},
                        .contentType = "text/plain",
                        .headers = {},
                        .cutShortAt = {},
                        .accepted = true};
    // The version travels in this header and the body stays empty, so HEAD and GET get the same
    // answer.
    if (!release_->version.empty()) found.headers["X-Veze-Version"] = release_->version;
    return found;
  }
  if (method == "GET" && path.starts_with(kReleasesPrefix)) return releaseFile(path);
  return std::nullopt;
}

}  // namespace veze::devengine
