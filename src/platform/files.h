#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace veze::platform {

// Messages read "open <path>: no such file or directory"; a missing file is
// ErrorKind::kNotFound so callers can tell it apart.
Result<std::string> readFile(const std::filesystem::path& path);
bool fileExists(const std::filesystem::path& path);

// Creates the folder and missing parents with the given mode (0700 in the
// data directory); existing folders keep theirs.
Status makeDirs(const std::filesystem::path& dir, unsigned mode = 0700);
// Plain create-or-truncate write; a new file gets `mode`.
Status writeFile(const std::filesystem::path& path, std::string_view data, unsigned mode = 0600);
// Writes over the file from its start and cuts off what its old content
// left beyond the new. For a small file rewritten often: a truncation to
// zero first makes some file systems (ext4) flush the old blocks, which
// costs more than the write. A crash may leave old and new bytes mixed, so
// only for files whose reader checks what it finds.
Status overwriteFile(const std::filesystem::path& path, std::string_view data, unsigned mode = 0600);
// Writes a temporary sibling, flushes it and renames it over the target, so
// a crash leaves either the old or the new content.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view data, unsigned mode = 0600);
// As writeFileAtomic, through the temporary name `tmpPath` that a file
// layout prescribes. The temporary is created exclusively; while another
// writer holds it (or a crash left it behind) a unique sibling is used
// instead, so concurrent writers never share a half-written file.
Status writeFileVia(const std::filesystem::path& path, const std::filesystem::path& tmpPath,
                    std::string_view data, unsigned mode = 0600);
// Whether a replacement reaches the disk before it takes the target's place.
// Either way a reader sees the old or the new file whole; without the flush
// a power loss may undo the update, so it suits only files whose updates
// may be lost by design.
enum class Flush { kDurable, kUnflushed };
// writeFileVia with the flush chosen.
Status writeFileVia(const std::filesystem::path& path, const std::filesystem::path& tmpPath,
                    std::string_view data, unsigned mode, Flush flush);
// Replaces a file that belongs to the user (another tool's settings) the
// way writeFileAtomic does, so a crash or a full disk never leaves it cut
// short. A symbolic link keeps pointing where it did: the file at the end
// of the chain is replaced. An existing file keeps its permission bits; a
// new one gets `newFileMode`. A file the user cannot write fails as an
// in-place write would ("open <path>: permission denied") and stays as it
// is. Where the folder refuses a temporary file but the file itself is
// writable, the file is overwritten in place.
Status replaceUserFile(const std::filesystem::path& path, std::string_view data, unsigned newFileMode);
// Flushes a file and its folder's entry for it to the disk: for a file
// written unflushed that is now to stay. A missing file is an error.
Status syncFile(const std::filesystem::path& path);
// Whether flushDetached can hand flushes to a helper on this system.
bool canFlushDetached();
// Hands syncFile's work for each of `files` to a helper process started
// with spawnOrphan, and returns without waiting for it: for a process that
// ends right after. A file gone by then stays gone.
Status flushDetached(const std::vector<std::filesystem::path>& files);
// Removes a file; a missing file is success.
Status removeFile(const std::filesystem::path& path);

}  // namespace veze::platform
