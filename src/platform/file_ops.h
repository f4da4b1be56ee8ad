// File operations of the agent's own installation: staging a release,
// swapping executables and destroying data files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace veze::platform {

enum class EntryType { kRegular, kDirectory, kSymlink, kOther };

struct EntryInfo {
  EntryType type = EntryType::kOther;
  std::uint64_t size = 0;
};

// The entry itself, links not followed. Messages read "lstat <path>: ...";
// a missing entry is ErrorKind::kNotFound.
Result<EntryInfo> lstatEntry(const std::filesystem::path& path);
// The same, following links; messages read "stat <path>: ...".
Result<EntryInfo> statEntry(const std::filesystem::path& path);

// Renames over an existing target. Messages read "rename <from> <to>: ...".
Status renameFile(const std::filesystem::path& from, const std::filesystem::path& to);

// A new, empty, owner-only file in the system's temporary folder whose name
// is `prefix`, a random part and `suffix`.
Result<std::filesystem::path> createTempFile(std::string_view prefix, std::string_view suffix = "");

// Makes the file executable (0755; on Windows clears the read-only mark).
Status makeExecutable(const std::filesystem::path& path);

// Overwrites the first `size` bytes of an existing file with zeros in
// writes of at most `chunk` bytes, without creating or truncating it, then
// flushes it to stable storage once.
Status zeroFill(const std::filesystem::path& path, std::uint64_t size, std::size_t chunk);

// Removes a file or a link itself (never its target); a missing entry is
// ErrorKind::kNotFound.
Status removeEntry(const std::filesystem::path& path);

}  // namespace veze::platform
