/*
 * Converts raw bytes to hex or base64 text and back. The encoders accept any bytes, while the
 * decoders return nullopt for malformed text and never a partial result. Base64 decoding uses a
 * table built at compile time from the encoder's own alphabet, which keeps the two directions in
 * step.
 */
#include "base/encoding.h"

#include <array>
#include <cstdint>

namespace veze {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Symbol values stop at 63, so this marker cannot clash with one.
constexpr std::uint8_t kInvalid = 0xFF;

// The '=' sign stays invalid in the table, which is how padding in the middle of a text is
// rejected.
constexpr std::array<std::uint8_t, 256> makeBase64Table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  return table;
}
constexpr auto kBase64Values = makeBase64Table();

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xF0 would be negative and index outside the digits
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0xF]);
  }
  return out;
}

std::optional<std::string> hexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexValue(hex[i]);
    const int low = hexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>((high << 4) | low));
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, read as four 6-bit values from the top: "Man" gives 19, 22, 5, 46,
    // or "TWFu".
    const std::uint32_t group = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kBase64Alphabet[(group >> shift) & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Absent bytes count as zero bits: a lone "M" gives the values 19 and 16, then two padding
    // signs, or "TQ==".
    const std::uint32_t group = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0);
    out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
    out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
    out.push_back(rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  std::string symbols;
  symbols.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n') symbols.push_back(c);
  }
  // Checked after line breaks are dropped, so unpadded text is refused and empty text decodes to
  // an empty string.
  if (symbols.size() % 4 != 0) return std::nullopt;
  // At most two signs count as padding; a third stays among the data and fails the table lookup.
  std::size_t padding = 0;
  while (padding < 2 && padding < symbols.size() && symbols[symbols.size() - 1 - padding] == '=') ++padding;
  const std::size_t dataSymbols = symbols.size() - padding;
  std::string out;
  out.reserve(dataSymbols / 4 * 3 + 2);
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < dataSymbols; ++i) {
    const std::uint8_t value = kBase64Values[static_cast<unsigned char>(symbols[i])];
    if (value == kInvalid) return std::nullopt;
    group = (group << 6) | value;
    if (i % 4 == 3) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
    }
  }
  if (padding == 2) {
    // Two symbols carry 12 bits, of which the low 4 are filler: "TQ==" gives 1232 >> 4 = 77, "M".
    out.push_back(static_cast<char>(group >> 4));
  } else if (padding == 1) {
    // Three symbols carry 18 bits, so two bytes come out and the low 2 bits are dropped: "TWE="
    // gives "Ma".
    out.push_back(static_cast<char>(group >> 10));
    out.push_back(static_cast<char>(group >> 2));
  }
  return out;
}

}  // namespace veze
