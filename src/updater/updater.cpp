/*
 * Carries a self-update from the version query to the swap. DownloadAndReplace drives it: it asks
 * for the current version, refuses an older one, downloads the binary, unpacks it if it came as
 * gzip, stages it with its signature in temporary files, verifies the pair and hands the binary to
 * scheduleReplace. The order matters, since nothing is made executable or swapped in before the
 * signature has been checked. StagedFile guards clean up on each early return. Requests go through
 * a client pinned to the host taken from the installation's base URL.
 */
#include "updater/updater.h"

#include <fmt/format.h>
#include <zlib.h>

#include <chrono>

#include "config/deployment.h"
#include "platform/env.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "transport/pinned_client.h"
#include "transport/url.h"
#include "updater/replace.h"
#include "updater/semver.h"
#include "updater/verify.h"

namespace veze::updater {
namespace {

constexpr std::chrono::seconds kTimeout{30};
constexpr std::string_view kDistPath = "/api/dist";
constexpr std::string_view kVersionHeader = "x-veze-version";
constexpr std::string_view kStagedBinaryPrefix = ".veze-update-";
constexpr std::string_view kStagedSignaturePrefix = ".veze-sig-";
constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b, 0x08};
// Adding 16 to the window bits tells zlib to expect a gzip header and trailer instead of its own
// format.
constexpr int kGzipWindowBits = 16 + MAX_WBITS;

// The host name without its port, taken from the same URL the version check uses. When that URL
// does not parse or has no host, the built-in API host stands in, so callers get a name either
// way.
std::string distHost(const Installation& installation) {
  auto url = transport::parseUrl(installation.apiBaseUrl + std::string(kDistPath));
  if (url && !url->hostname.empty()) return url->hostname;
  return std::string(config::kApiHost);
}

Result<transport::PinnedHttpClient> pinnedClient(const Installation& installation) {
  return transport::PinnedClient(distHost(installation), kTimeout);
}

// A gzip stream with a bad header fails as "decompress"; damage further in
// surfaces while the body is written out, as with a streaming reader.
struct Gunzipped {
  std::string bytes;
  std::optional<Error> headerError;
  std::optional<Error> bodyError;
};

Gunzipped gunzip(std::string_view compressed) {
  // The length test comes first so that memcmp never reads past a body shorter than the three
  // magic bytes.
  if (compressed.size() < sizeof kGzipMagic ||
      std::memcmp(compressed.data(), kGzipMagic, sizeof kGzipMagic) != 0) {
    return {.bytes = {},
            .headerError = Error(compressed.empty() ? "EOF" : "gzip: invalid header"),
            .bodyError = {}};
  }
  Gunzipped out;
  // Zeroed because zlib reads the allocator fields and the input pointer during initialisation;
  // null allocators select its defaults.
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) {
    out.headerError = Error("gzip: cannot start decompressor");
    return out;
  }
  // zlib's input pointer is not const by default, but inflate only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  char buffer[1 << 15];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so the difference is what it produced: with 2768 of
    // the 32768 bytes left, 30000 are appended. Bytes produced before an error are kept as well.
    out.bytes.append(buffer, sizeof buffer - stream.avail_out);
    // No progress is possible and the input is used up before the end of the stream, so the data
    // was cut short. This gets its own message, which the general check after the loop must not
    // overwrite.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      out.bodyError = Error("unexpected EOF");
      break;
    }
  }
  if (status != Z_STREAM_END && !out.bodyError) {
    // zlib sets msg only for some failures, hence the fallback text.
    out.bodyError = Error(std::string("gzip: ") + (stream.msg != nullptr ? stream.msg : "invalid data"));
  }
  inflateEnd(&stream);
  return out;
}

// The media type is compared as a whole string; with any other value the body is staged as
// received.
bool isGzipType(const transport::CallResult& reply) {
  auto type = reply.headers.find("content-type");
  return type != reply.headers.end() &&
         (type->second == "application/gzip" || type->second == "application/x-gzip");
}

// Removes the staged files on every way out unless released.
class StagedFile {
 public:
  explicit StagedFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~StagedFile() {
    if (!path_.empty()) platform::removeFile(path_);
  }
  // Not copyable, since two owners of one path would each remove the file, the first while the
  // other still relies on it.
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // An empty path disarms the destructor; path() is empty from then on too.
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

Result<std::string> fetchSignature(const transport::PinnedHttpClient& client, const std::string& url) {
  auto reply = client.get(url);
  // Status 0 with an error means that no HTTP response arrived. An error beside status 200 means
  // that the body broke off, which is tested only after the status, so that a 404 is reported as a
  // missing signature.
  if (reply.status == 0 && reply.error) return fail(reply.error->wrap("fetching release signature"));
  if (reply.status != 200) {
    return fail(fmt::format("release signature missing (HTTP {}): refusing unsigned update", reply.status));
  }
  if (reply.error) return fail(reply.error->wrap("reading release signature"));
  if (reply.body.empty()) return fail("release signature empty: refusing unsigned update");
  return std::move(reply.body);
}

Status writeStaged(const std::filesystem::path& path, std::string_view bytes, std::string_view writeContext) {
  if (auto written = platform::writeFile(path, bytes); !written) {
    return fail(written.error().wrap(writeContext));
  }
  return {};
}

}  // namespace

Installation Installation::Defaults() {
  return Installation{
      .apiBaseUrl = std::string(config::kApiBaseUrl),
      .installedVersion = std::string(config::kVersion),
      .livePath = []() -> Result<std::filesystem::path> {
        auto path = platform::executablePath();
        if (!path) return fail("cannot determine the running executable");
        return *path;
      },
  };
}

std::string platformBinary() {
  return fmt::format("veze-{}-{}.exe", platform::osName(), platform::archName());
}

Result<std::string> FetchLatestVersion(const Installation& installation) {
  auto client = pinnedClient(installation);
  if (!client) return fail(client.error());
  // A HEAD request is enough because the version travels in a response header, not in a body.
  auto reply = client->head(installation.apiBaseUrl + std::string(kDistPath) + "?v=latest");
  if (reply.status == 0 && reply.error) return fail(reply.error->wrap("version check"));
  if (reply.status != 200) return fail(fmt::format("version check failed (HTTP {})", reply.status));
  auto version = reply.headers.find(std::string(kVersionHeader));
  if (version == reply.headers.end() || version->second.empty()) {
    return fail("server did not return X-Veze-Version header");
  }
  return version->second;
}

Status assertNotDowngrade(const std::string& installed, const std::string& resolved) {
  // Components compare as numbers: resolved 1.9.0 against installed 1.10.0 is refused because 9 is
  // less than 10. An equal version passes, so the installed release can be fetched again.
  if (compareSemver(resolved, installed) == -1) {
    return fail(
        fmt::format("refusing downgrade: resolved {} is older than installed {}", resolved, installed));
  }
  return {};
}

Result<std::string> DownloadAndReplace(const Installation& installation) {
  auto version = FetchLatestVersion(installation);
  if (!version) return version;
  if (auto allowed = assertNotDowngrade(installation.installedVersion, *version); !allowed) {
    return fail(allowed.error());
  }
  auto client = pinnedClient(installation);
  if (!client) return fail(client.error());

  // Built on the same host the client is pinned to. The signature's address is this one with
  // ".sig" appended.
  const std::string binaryUrl =
      fmt::format("https://{}/releases/{}/{}", distHost(installation), *version, platformBinary());
  auto download = client->get(binaryUrl);
  if (download.status == 0 && download.error) return fail(download.error->wrap("downloading binary"));
  if (download.status != 200) return fail(fmt::format("binary download failed (HTTP {})", download.status));

  // Resolved before anything is staged, so a failure here leaves no temporary file behind.
  auto livePath = installation.livePath();
  if (!livePath) return fail(livePath.error().wrap("resolve executable path"));
  auto stagedPath = platform::createTempFile(kStagedBinaryPrefix);
  if (!stagedPath) return fail(stagedPath.error().wrap("create temp file"));
  // From here on each return removes the staged binary, until release() is called at the end.
  StagedFile staged(*stagedPath);

  std::string binary = std::move(download.body);
  std::optional<Error> bodyError = download.error;  // the body broke off
  if (isGzipType(download)) {
    auto unpacked = gunzip(binary);
    if (unpacked.headerError) return fail(unpacked.headerError->wrap("decompress"));
    binary = std::move(unpacked.bytes);
    // A download that broke off usually makes gunzip report a cut stream too; the transport's
    // error is the cause, so it wins.
    if (!bodyError) bodyError = unpacked.bodyError;
  }
  if (bodyError) return fail(bodyError->wrap("writing binary"));
  if (auto written = writeStaged(staged.path(), binary, "writing binary"); !written)
    return fail(written.error());

  // The signature covers the unpacked binary, which is why it is checked against the staged file
  // and not against the bytes received.
  auto signature = fetchSignature(*client, binaryUrl + ".sig");
  if (!signature) return fail(signature.error());
  auto signaturePath = platform::createTempFile(kStagedSignaturePrefix);
  if (!signaturePath) return fail(signaturePath.error().wrap("staging release signature"));
  // Never released, so the signature file is removed on success as well.
  StagedFile stagedSignature(*signaturePath);
  if (auto written = writeStaged(stagedSignature.path(), *signature, "writing signature to temp file");
      !written) {
    return fail(written.error());
  }

  if (auto verified = VerifySignature(staged.path(), stagedSignature.path()); !verified) {
    return fail(verified.error().wrap("signature verification failed"));
  }
  // Only a binary that has passed verification gets its execute permission.
  if (auto executable = platform::makeExecutable(staged.path()); !executable) {
    return fail(executable.error().wrap("chmod staged binary"));
  }
  if (auto replaced = scheduleReplace(*livePath, staged.path()); !replaced) return fail(replaced.error());
  // On Windows the swap script still needs the staged file.
  staged.release();
  return version;
}

}  // namespace veze::updater
