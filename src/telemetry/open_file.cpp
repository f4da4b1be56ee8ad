/*
 * Opens a file as a stream that closes itself, and turns a failure into an error whose kind sets a
 * missing file apart.
 */
#include "telemetry/open_file.h"

#include <cctype>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace veze::telemetry {
namespace {

constexpr std::string_view kOpenFailed = "open {}: {}";

// As the platform layer words them: "no such file or directory".
std::string reasonText(int code) {
  std::string text = std::generic_category().message(code);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

Result<File> openForReading(const std::filesystem::path& path) {
  File file(std::fopen(path.string().c_str(), "rb"));
  if (file) return file;
  // Saved first, since building the message may overwrite errno before the ENOENT test.
  const int code = errno;
  return fail(fmt::format(kOpenFailed, path.string(), reasonText(code)),
              code == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric);
}

}  // namespace veze::telemetry
