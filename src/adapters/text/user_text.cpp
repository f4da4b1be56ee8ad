/*
 * Narrows the platform file calls to what the adapters need, with the modes fixed here and a
 * missing file kept apart from a failed read.
 */
#include "adapters/text/user_text.h"

#include "platform/files.h"

namespace veze::adapters::text {
namespace {

constexpr unsigned kFileMode = 0644;
constexpr unsigned kFolderMode = 0755;

}  // namespace

Result<std::optional<std::string>> readUserText(const std::filesystem::path& path) {
  auto text = platform::readFile(path);
  if (text) return std::optional<std::string>(std::move(*text));
  // The kind decides, not the message, so a wrapped not-found error would still count as absence.
  if (text.error().is(ErrorKind::kNotFound)) return std::optional<std::string>();
  return fail(text.error());
}

Status makeUserFolder(const std::filesystem::path& dir) { return platform::makeDirs(dir, kFolderMode); }

Status writeUserText(const std::filesystem::path& path, std::string_view text) {
  return platform::replaceUserFile(path, text, kFileMode);
}

}  // namespace veze::adapters::text
