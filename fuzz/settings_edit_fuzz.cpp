// libFuzzer target for the edits of other tools' JSON settings files. The
// input is a dotted key, a newline, then the file's bytes. Whatever the
// file holds, parsing must not crash, and an edit of a document that
// parsed must do what it says and serialise to text that reads back as
// the same document, in the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "adapters/jsonutil/jsonutil.h"
#include "base/strings.h"

namespace {

namespace jsonutil = veze::adapters::jsonutil;

// The written text must parse back to itself: a rewrite that drifts would
// change the user's file a little more on every install.
void checkStableText(const nlohmann::json& document) {
  auto text = jsonutil::serialize(document);
  if (!text) __builtin_trap();
  auto reread = jsonutil::parseDocument(*text);
  if (!reread || *reread != document) __builtin_trap();
  auto again = jsonutil::serialize(*reread);
  if (!again || *again != *text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  // Keys come from the adapters' own tables, always valid UTF-8; the file
  // is what the fuzzer varies freely.
  const std::string key = veze::sanitizeUtf8(input.substr(0, newline));
  auto document = jsonutil::parseDocument(input.substr(newline + 1));
  if (!document) return 0;
  if (!document->is_object()) __builtin_trap();
  checkStableText(*document);

  const nlohmann::json before = *document;
  const nlohmann::json entry = {{"command", "npx"}, {"args", {"-y", "vezi-vov@latest"}}};
  if (auto merged = jsonutil::mergeInto(*document, key, entry)) {
    if (!jsonutil::hasIn(*document, key)) __builtin_trap();
    checkStableText(*document);
    if (!jsonutil::removeFrom(*document, key) || jsonutil::hasIn(*document, key)) __builtin_trap();
    checkStableText(*document);
  } else if (*document != before) {
    __builtin_trap();  // a refused edit changes nothing
  }
  return 0;
}
