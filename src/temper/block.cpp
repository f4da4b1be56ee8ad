/*
 * Keeps a generated block of text inside an instruction file that also holds the user's own words.
 * blockText wraps the header and standard from FilterLevel in the two markers, blockIndex finds
 * that range again, and InjectBlock and RemoveBlock work from the range and then write the whole
 * file back. No state is held between calls, so the markers in the file are the sole record that a
 * block is there. A read failure other than a missing file ends an edit before anything is
 * written.
 */
#include "temper/block.h"

#include "base/strings.h"
#include "platform/files.h"
#include "temper/standard_text.h"

namespace veze::temper {
namespace {

// Instruction files are the user's, shared with their tools: readable as
// any ordinary document.
constexpr unsigned kTargetFileMode = 0644;

// The three headers end without a newline, because FilterLevel adds the line end and the blank
// line after them. They name sections of the standard, so a section renamed there has to be
// renamed here too.
constexpr std::string_view kBasicHeader =
    "<!-- vodu-dazade level: basic — Restraint Ladder advisory; Non-Negotiable Carve-Outs mandatory -->";
constexpr std::string_view kFullHeader =
    "<!-- vodu-dazade level: full (default) — Restraint Ladder enforced; Token-Efficiency Rules enforced; "
    "Non-Negotiable Carve-Outs mandatory -->";
constexpr std::string_view kUltraHeader =
    "<!-- vodu-dazade level: ultra — Restraint Ladder extremist; scope challenges active; "
    "Non-Negotiable Carve-Outs mandatory -->";

std::string_view headerLine(Level level) {
  switch (level) {
    case Level::kBasic:
      return kBasicHeader;
    case Level::kFull:
      return kFullHeader;
    case Level::kUltra:
      return kUltraHeader;
  }
  // Reached only by a value outside the three enumerators, for instance one made by a cast; it
  // then gets the same header as kFull.
  return kFullHeader;
}

// The file's content; a missing file reads as empty.
Result<std::string> readTarget(const std::filesystem::path& path) {
  // Only a missing file may pass as empty text. If another failure did, InjectBlock would take the
  // file for a new one and write the bare block over the user's content.
  auto content = platform::readFile(path);
  if (content || content.error().is(ErrorKind::kNotFound)) return content.value_or("");
  return fail(content.error().wrap("read " + path.string()));
}

}  // namespace

std::string FilterLevel(Level level) {
  std::string text(headerLine(level));
  text += "\n\n";
  text += kTemperStandard;
  return text;
}

// The standard ends with its own newline, so the one added after it leaves a blank line before the
// end marker. The newline after the end marker belongs to the block, and blockIndex counts it in,
// so replacing a block does not pile up empty lines.
std::string blockText(Level level) {
  std::string block(kBeginMarker);
  block += '\n';
  block += FilterLevel(level);
  block += '\n';
  block += kEndMarker;
  block += '\n';
  return block;
}

std::optional<BlockSpan> blockIndex(std::string_view text) {
  std::size_t start = text.find(kBeginMarker);
  if (start == std::string_view::npos) return std::nullopt;
  // The search begins at the begin marker, so an end marker earlier in the file is not paired with
  // it. A begin marker with no end marker after it gives no span.
  std::size_t endMarker = text.find(kEndMarker, start);
  if (endMarker == std::string_view::npos) return std::nullopt;
  std::size_t end = endMarker + kEndMarker.size();
  if (end < text.size() && text[end] == '\n') ++end;
  return BlockSpan{start, end};
}

Status InjectBlock(const std::filesystem::path& path, Level level) {
  // TargetPath gives an empty path for a tool it does not know; that counts as success with
  // nothing to do.
  if (path.empty()) return {};
  auto content = readTarget(path);
  if (!content) return fail(content.error());
  std::string& text = *content;
  std::string block = blockText(level);

  // An existing block is replaced where it stands, so the text around it keeps its order, and
  // injecting the same level twice gives the same bytes.
  if (auto span = blockIndex(text)) {
    text.replace(span->start, span->end - span->start, block);
  } else {
    // The first newline ends an unfinished last line, the second makes the blank line: "abc" and
    // "abc\n" both become "abc\n\n" before the block. An empty file gets neither, so its block
    // starts at byte 0.
    if (!text.empty() && text.back() != '\n') text += '\n';
    if (!text.empty()) text += '\n';
    text += block;
  }

  // The folders must exist before the file is written; the tool may not have created its own yet.
  std::filesystem::path dir = path.parent_path();
  if (auto made = platform::makeDirs(dir, 0700); !made) {
    return fail(made.error().wrap("mkdir " + dir.string()));
  }
  return platform::writeFile(path, text, kTargetFileMode);
}

Status RemoveBlock(const std::filesystem::path& path) {
  if (path.empty()) return {};
  auto content = readTarget(path);
  if (!content) return fail(content.error());
  const std::string& text = *content;
  auto span = blockIndex(text);
  if (!span) return {};

  // Take the blank line that injection put before the block along with it.
  std::size_t from = span->start;
  // Of the two newlines before the block, the first ends the user's last line and stays, the
  // second is the blank line and goes. For "abc\n\n" plus block, from drops from 5 to 4 and
  // "abc\n" is kept. With from at 2 there is no user line before the newlines, so both go.
  if (from >= 2 && text.compare(from - 2, 2, "\n\n") == 0) from = from == 2 ? 0 : from - 1;
  std::string rest = text.substr(0, from) + text.substr(span->end);

  if (trimSpace(rest).empty()) return platform::removeFile(path);
  return platform::writeFile(path, rest, kTargetFileMode);
}

Result<bool> HasBlock(const std::filesystem::path& path) {
  if (path.empty()) return false;
  auto content = platform::readFile(path);
  if (!content) {
    if (content.error().is(ErrorKind::kNotFound)) return false;
    return fail(content.error());
  }
  // Looks for the begin marker alone, not for a complete block as blockIndex does.
  return content->find(kBeginMarker) != std::string::npos;
}

}  // namespace veze::temper
