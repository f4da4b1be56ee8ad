#include "proxy/counter.h"

#include <charconv>
#include <limits>
#include <string>

#include "base/strings.h"
#include "platform/files.h"

namespace veze::proxy {

std::int64_t ReadCounterAt(const std::filesystem::path& dir) {
  auto text = platform::readFile(dir / kCounterFileName);
  if (!text) return 0;
  std::string_view digits = trimSpace(*text);
  if (startsWith(digits, "+")) digits.remove_prefix(1);  // a sign is still a decimal integer
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return value;
}

CallCounter::CallCounter(std::filesystem::path dataDir)
    : dir_(std::move(dataDir)), path_(dir_ / kCounterFileName) {}

void CallCounter::createIfMissing() {
  std::lock_guard lock(mutex_);
  if (!platform::fileExists(path_)) write(0);
}

// Calls that end while another call holds the file are written together
// by the next holder: a busy proxy replaces the file once per round instead
// of once per call, and each call's count is in the file when it returns.
void CallCounter::increment() {
  unwritten_.fetch_add(1);
  std::lock_guard lock(mutex_);
  const std::int64_t calls = unwritten_.exchange(0);
  if (calls == 0) return;  // an earlier holder wrote it
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const std::int64_t current = ReadCounterAt(dir_);
  write(current > kMost - calls ? kMost : current + calls);
}

// Replaced through a temporary sibling, so a reader never sees a torn
// number, but not synced to disk: every call waits on this write, a sync
// costs milliseconds, and a count lost to a power cut loses no signal. The
// folder is made only when the write finds it missing, which is rare.
void CallCounter::write(std::int64_t value) {
  std::filesystem::path temporary = path_;
  temporary += ".tmp";
  const std::string text = std::to_string(value);
  const auto replace = [&] {
    return platform::writeFileVia(path_, temporary, text, 0600, platform::Flush::kUnflushed);
  };
  if (replace() || !platform::makeDirs(dir_, 0700)) return;
  (void)replace();
}

}  // namespace veze::proxy
