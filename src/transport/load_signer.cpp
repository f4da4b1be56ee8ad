#include <cstdio>

#include "base/encoding.h"
#include "keychain/store.h"
#include "transport/client.h"

namespace veze::transport {
namespace {

bool isHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A byte as Go's %#U shows it: "U+0067 'g'", the quoted form only for
// printable runes.
std::string describeByte(unsigned char c) {
  char code[8];
  std::snprintf(code, sizeof code, "U+%04X", c);
  std::string text = code;
  const bool printable = (c >= 0x20 && c < 0x7f) || (c >= 0xa1 && c != 0xad);
  if (!printable) return text;
  std::string rune;
  if (c < 0x80) {
    rune.push_back(static_cast<char>(c));
  } else {
    rune.push_back(static_cast<char>(0xc0 | (c >> 6)));
    rune.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
  return text + " '" + rune + "'";
}

// The reason `text` is not valid hexadecimal, in the words of Go's
// encoding/hex: the first invalid byte wins over an odd length.
std::string hexProblem(std::string_view text) {
  for (unsigned char c : text) {
    if (!isHexDigit(c)) return "encoding/hex: invalid byte: " + describeByte(c);
  }
  return "encoding/hex: odd length hex string";
}

}  // namespace

Result<LoadedSigner> loadSigner(std::string_view sessionId) {
  auto bundle = keychain::Default()->Load();
  if (!bundle) return fail(bundle.error());
  auto key = hexDecode(bundle->sessionKeyHex);
  if (!key) return fail("bad session key encoding: " + hexProblem(bundle->sessionKeyHex));
  Signer signer{
      .deviceHash = bundle->deviceHash, .sessionId = std::string(sessionId), .key = std::move(*key)};
  return LoadedSigner{.signer = std::move(signer), .bundle = std::move(*bundle)};
}

}  // namespace veze::transport
