/*
 * Pins the exact JSON text a Bundle is stored as, and how decoding treats extra keys, missing keys
 * and faulty input.
 */
#include "keychain/bundle.h"

#include <gtest/gtest.h>

#include "base/json_read.h"

namespace veze::keychain {
namespace {

// Text is compared, not parsed JSON, so key order and spacing count. Empty strings and a zero time
// are still written.
TEST(BundleTest, EncodesEveryKeyInOrder) {
  Bundle bundle{"user-1", std::string(64, 'd'), std::string(64, 'a'), 1740816902};
  EXPECT_EQ(encodeBundle(bundle).value(), R"({"user_id":"user-1","device_hash":")" + std::string(64, 'd') +
                                              R"(","session_key_hex":")" + std::string(64, 'a') +
                                              R"(","issued_at_unix":1740816902})");
  EXPECT_EQ(encodeBundle(Bundle{}).value(),
            R"({"user_id":"","device_hash":"","session_key_hex":"","issued_at_unix":0})");
}

TEST(BundleTest, DecodeIgnoresUnknownKeys) {
  // Keys may come in any order, and the missing session_key_hex is left empty without an error.
  auto bundle = decodeBundle(R"({"issued_at_unix":7,"user_id":"u","extra":{"x":1},"device_hash":"d"})");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(*bundle, (Bundle{"u", "d", "", 7}));
}

TEST(BundleTest, DecodeErrorsAreTheDecodersOwn) {
  for (const char* text : {"", "{\"user_id\":", "not json"}) {
    auto bundle = decodeBundle(text);
    ASSERT_FALSE(bundle) << text;
    // Syntax errors pass through unchanged, so the expected text is taken from json::parse itself.
    EXPECT_EQ(bundle.error().message(), json::parse(text).error().message());
  }
  // A wrong type inside the object names the field, while a wrong top-level value names the Bundle
  // type.
  auto wrongType = decodeBundle(R"({"issued_at_unix":"soon"})");
  ASSERT_FALSE(wrongType);
  EXPECT_EQ(wrongType.error().message(),
            "json: cannot unmarshal string into Go struct field Bundle.issued_at_unix of type int64");
  auto notAnObject = decodeBundle("[]");
  ASSERT_FALSE(notAnObject);
  EXPECT_EQ(notAnObject.error().message(),
            "json: cannot unmarshal array into Go value of type keychain.Bundle");
}

}  // namespace
}  // namespace veze::keychain
