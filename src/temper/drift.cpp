/*
 * Measures a session's changes by running git and reading its text output. CaptureStart records
 * the commit and top-level folder at the start; ComputeDrift later takes both, runs two diffs
 * against that commit and hands their output to parseNumstat and countAddedMarkers. Failures are
 * not reported as errors: a start that could not be captured is a pair of empty strings, which
 * ComputeDrift answers with nullopt. Both parsers are plain functions over text and need no
 * repository.
 */
#include "temper/drift.h"

#include <charconv>
#include <system_error>

#include "base/strings.h"
#include "temper/standard_text.h"

namespace veze::temper {
namespace {

// Longest line a diff reader takes; a longer one ends the reading there,
// so one minified file cannot make a hook buffer without bound.
constexpr std::size_t kMaxLineBytes = 1 << 20;

// Calls `visit` with each line, without its newline or a carriage return
// before it.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit) {
  // Each round cuts one line off the front of the view without copying it. "a\nb" gives "a" and
  // "b", while "a\n" gives only "a", since nothing is left after the last newline.
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::size_t length = newline == std::string_view::npos ? text.size() : newline;
    // Lines before the overlong one have already been visited, so the caller keeps what it counted
    // up to there. A line of exactly kMaxLineBytes still passes.
    if (length > kMaxLineBytes) return;
    std::string_view line = text.substr(0, length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  }
}

std::optional<std::int64_t> parseCount(std::string_view field) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The number must fill the whole field: "12" parses, while "-", "12x" and an empty field give
  // nullopt, as does a value too large for 64 bits.
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

std::string trimmed(const std::string& text) { return std::string(trimSpace(text)); }

}  // namespace

// Both values are captured or neither is, so the result never holds a folder without a commit. In
// a repository with no commits yet HEAD names nothing, the second call fails and the result is
// empty. The deadline applies to each git call, not to the two together.
StartPoint CaptureStart(const std::filesystem::path& dir, std::chrono::milliseconds deadline) {
  std::filesystem::path where = dir;
  if (where.empty()) {
    std::error_code error;
    where = std::filesystem::current_path(error);
    if (error) return {};
  }
  auto root = runGit(where, {"rev-parse", "--show-toplevel"}, deadline);
  if (!root) return {};
  auto head = runGit(where, {"rev-parse", "HEAD"}, deadline);
  if (!head) return {};
  // git ends its output with a newline, which would otherwise become part of the commit argument
  // and of the folder name.
  return StartPoint{trimmed(*head), trimmed(*root)};
}

std::optional<Drift> ComputeDrift(const std::filesystem::path& root, std::string_view startCommit,
                                  std::chrono::milliseconds deadline) {
  if (root.empty() || startCommit.empty()) return std::nullopt;
  const std::string commit(startCommit);
  auto numstat = runGit(root, {"diff", "--numstat", commit}, deadline);
  if (!numstat) return std::nullopt;
  NumstatTotals totals = parseNumstat(*numstat);
  Drift drift{totals.files, totals.added, totals.removed, 0};
  // Zero context lines keep the output small; unchanged lines would not be counted anyway.
  if (auto unified = runGit(root, {"diff", "--unified=0", commit}, deadline)) {
    drift.markers = countAddedMarkers(*unified);
  }
  return drift;
}

NumstatTotals parseNumstat(std::string_view text) {
  NumstatTotals totals;
  forEachLine(text, [&](std::string_view line) {
    if (line.empty()) return;
    // A line reads added, tab, removed, tab, path. In "12\t3\tsrc/a.cpp" the tabs are at 2 and 4,
    // so the fields are "12" and one character from index 3, "3". A line without two tabs is not a
    // file entry and is skipped.
    std::size_t firstTab = line.find('\t');
    if (firstTab == std::string_view::npos) return;
    std::size_t secondTab = line.find('\t', firstTab + 1);
    if (secondTab == std::string_view::npos) return;
    ++totals.files;
    totals.added += parseCount(line.substr(0, firstTab)).value_or(0);
    totals.removed += parseCount(line.substr(firstTab + 1, secondTab - firstTab - 1)).value_or(0);
  });
  return totals;
}

std::int64_t countAddedMarkers(std::string_view text) {
  std::int64_t count = 0;
  forEachLine(text, [&](std::string_view line) {
    // Added lines start with one plus sign; "+++" opens the header naming the new file, whose path
    // could itself contain the marker text.
    if (!startsWith(line, "+") || startsWith(line, "+++")) return;
    // The next search starts behind the whole match. In "+ // vodu-dazade:" the 12-byte marker is
    // found at 5 and the search goes on from 17, so two markers on one line count twice.
    for (std::size_t at = line.find(kShortcutMarker); at != std::string_view::npos;
         at = line.find(kShortcutMarker, at + kShortcutMarker.size())) {
      ++count;
    }
  });
  return count;
}

}  // namespace veze::temper
