/*
 * Cuts incoming chunks at line feeds and hands out each line as a view: into the chunk itself when
 * the line lies whole in it, else into pending_, which carries an unfinished line between calls.
 * The view is good only during the callback.
 */
#include "proxy/line_splitter.h"

namespace veze::proxy {
namespace {

std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

Result<bool> LineSplitter::feed(std::string_view bytes, const OnLine& onLine) {
  while (!bytes.empty()) {
    const auto newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    // Checked before appending, so pending_ never outgrows maxLine_.
    if (pending_.size() + piece.size() > maxLine_) return fail(std::string(kLineTooLong));
    if (newline == std::string_view::npos) {
      pending_.append(piece);
      return true;
    }
    bytes.remove_prefix(newline + 1);
    bool more = true;
    if (pending_.empty()) {
      more = onLine(withoutCarriageReturn(piece));
    } else {
      pending_.append(piece);
      more = onLine(withoutCarriageReturn(pending_));
      pending_.clear();
    }
    if (!more) return false;
  }
  return true;
}

Result<bool> LineSplitter::finish(const OnLine& onLine) {
  if (pending_.empty()) return true;
  const std::string last = std::exchange(pending_, {});
  return onLine(withoutCarriageReturn(last));
}

}  // namespace veze::proxy
