/*
 * Overwrites and removes a directory tree or a single entry, adding counts and errors to a
 * WipeResult supplied by the caller. wipeAt decides by the entry's own type: a folder is walked
 * and each entry that is not a folder goes to zeroAndUnlink, after which the folders are removed.
 * Errors are collected, not returned, so one bad entry does not end the run.
 */
#include "wipe/wipe.h"

#include <algorithm>

#include "platform/file_ops.h"
#include "state/data_dir.h"

namespace veze::wipe {
namespace {

// Entries below `dir`, depth first, each folder's entries in lexical order,
// links never followed; `visit` is called for files, `problem` for what
// could not be read.
template <typename Visit, typename Problem>
void walk(const std::filesystem::path& dir, Visit&& visit, Problem&& problem) {
  std::error_code error;
  std::vector<std::filesystem::path> entries;
  // The error_code overloads do not throw for a failed open or read; they set the error, which
  // ends the loop and is reported below.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error) {
    problem(Error("open " + dir.string() + ": " + error.message()));
    return;
  }
  // The names are collected before any visit, so removing files cannot disturb a directory that is
  // still being read.
  std::ranges::sort(entries);
  for (const auto& entry : entries) {
    auto info = platform::lstatEntry(entry);
    if (!info) {
      problem(info.error());
      continue;
    }
    if (info->type == platform::EntryType::kDirectory) {
      walk(entry, visit, problem);
    } else {
      visit(entry);
    }
  }
}

}  // namespace

std::string WipeResult::errorsText() const {
  // Two errors "a" and "b" give "[a b]", none gives "[]".
  std::string text = "[";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) text += ' ';
    text += errors[i].message();
  }
  return text + "]";
}

Status zeroAndUnlink(const std::filesystem::path& path, WipeResult& result) {
  auto info = platform::lstatEntry(path);
  if (!info) return fail(info.error());
  // Returned before any overwriting, since zeroing through a link would hit its target; links are
  // not counted in the result.
  if (info->type == platform::EntryType::kSymlink) return platform::removeEntry(path);
  if (info->size > 0) {
    if (auto zeroed = platform::zeroFill(path, info->size, kZeroChunk); !zeroed) return zeroed;
    // Counted only once the overwrite has succeeded.
    result.bytes += static_cast<std::int64_t>(info->size);
    ++result.zeroed;
  }
  // A file that vanished in the meantime is as good as removed and still counts as unlinked.
  if (auto removed = platform::removeEntry(path); !removed && !removed.error().is(ErrorKind::kNotFound)) {
    return removed;
  }
  ++result.unlinked;
  return {};
}

void wipeAt(const std::filesystem::path& path, WipeResult& result) {
  auto info = platform::lstatEntry(path);
  if (!info) {
    if (!info.error().is(ErrorKind::kNotFound)) result.errors.push_back(info.error());
    return;
  }
  // The type is the entry's own, so a link to a folder ends up here and its target is never
  // walked.
  if (info->type != platform::EntryType::kDirectory) {
    if (auto destroyed = zeroAndUnlink(path, result); !destroyed) result.errors.push_back(destroyed.error());
    return;
  }
  walk(
      path,
      [&](const std::filesystem::path& entry) {
        if (auto destroyed = zeroAndUnlink(entry, result); !destroyed)
          result.errors.push_back(destroyed.error());
      },
      [&](Error problem) { result.errors.push_back(std::move(problem)); });
  std::error_code error;
  // The walk leaves the folders standing; they go here, together with the root.
  std::filesystem::remove_all(path, error);
  if (error) result.errors.push_back(Error("unlinkat " + path.string() + ": " + error.message()));
}

WipeResult WipeAll() {
  WipeResult result;
  wipeAt(state::Dir(), result);
  return result;
}

}  // namespace veze::wipe
