// Which turns of a source were already sent: one grow-only set per source,
// in "telemetry-cursors" under the data directory.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace veze::telemetry {

// Turn ids in ascending byte order. A long session's cursor holds thousands
// of ids and every Stop hook reads one back: they stay views into one block
// of text rather than a node and a string each.
class CursorSet {
 public:
  using const_iterator = std::vector<std::string_view>::const_iterator;

  CursorSet() = default;
  CursorSet(std::initializer_list<std::string_view> ids);
  CursorSet(const CursorSet& other);
  CursorSet& operator=(const CursorSet& other);
  CursorSet(CursorSet&& other) noexcept = default;
  CursorSet& operator=(CursorSet&& other) noexcept = default;

  bool contains(std::string_view id) const;
  // False when the id was already there.
  bool insert(std::string_view id);
  bool empty() const { return ids_.empty(); }
  std::size_t size() const { return ids_.size(); }
  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }

  friend bool operator==(const CursorSet& a, const CursorSet& b) { return a.ids_ == b.ids_; }

 private:
  friend Result<CursorSet> loadCursor(const std::filesystem::path& path);
  bool decodeSaved(std::string_view text);
  bool decodeFast(const std::string& text, std::vector<std::string>& escaped);
  void putInOrder();

  std::vector<std::string_view> ids_;  // sorted, unique, into texts_
  std::deque<std::string> texts_;      // never moved once stored: the views stay valid
};

// <dataDir>/telemetry-cursors/<sha256 hex of key>.json
std::filesystem::path cursorPath(const std::filesystem::path& dataDir, std::string_view key);
// A missing or empty file is an empty set; unreadable or invalid content is
// an error (the caller then starts from an empty set).
Result<CursorSet> loadCursor(const std::filesystem::path& path);
// Replaces the file whole (temporary sibling, then rename), 0600 in a 0700
// folder.
Status saveCursor(const std::filesystem::path& path, const CursorSet& sent);

}  // namespace veze::telemetry
