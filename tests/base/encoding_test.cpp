/*
 * Checks the hex and Base64 codecs in both directions; decoding yields nullopt for malformed text.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>

namespace veze {
namespace {

TEST(Hex, RoundTripsAndRejectsMalformedInput) {
  // The explicit length is needed because the first byte is NUL, where a plain C string would end.
  const std::string bytes("\x00\x7f\x80\xff", 4);
  EXPECT_EQ(hexEncode(bytes), "007f80ff");
  EXPECT_EQ(hexDecode("007f80ff"), bytes);
  EXPECT_EQ(hexDecode("007F80FF"), bytes);
  EXPECT_EQ(hexDecode(""), "");
  EXPECT_EQ(hexDecode("abc"), std::nullopt);
  EXPECT_EQ(hexDecode("zz"), std::nullopt);
  EXPECT_EQ(hexDecode("0x"), std::nullopt);
}

TEST(Base64, MatchesRfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe", "//4="},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(plain), encoded);
    EXPECT_EQ(base64Decode(encoded), plain) << encoded;
  }
}

TEST(Base64, DecodeSkipsLineBreaksAndRejectsMalformedInput) {
  EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), "foobar");
  // CR and LF are skipped, but a space is an error. Padding must complete a group of four and end
  // the text, so "Zg==Zg==" fails though each half is valid.
  for (const std::string_view bad : {"Zg=", "Zg", "Zg=a", "Z===", "====", "Zm9v!A==", "Zm 9", "Zg==Zg=="}) {
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace veze
