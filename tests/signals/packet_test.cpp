/*
 * Pins the JSON form of a signal packet and the way NewPacket numbers packets. The marshal cases
 * take a packet with constant fields from fixedPacket and compare the output byte for byte with
 * kHead plus a tail of their own, so a change of key order, spacing or escaping fails. The
 * NewPacket cases build packets through the real function and check the clock bounds, the shared
 * payload and the sequence count per session. That count carries over between calls, so these
 * tests use session ids that no other test here uses.
 */
#include "signals/packet.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace veze::signals {
namespace {

using nlohmann::json;

Payload payloadOf(json value) { return std::make_shared<const json>(std::move(value)); }

// The field values must stay in step with kHead, which spells out the same ones as JSON. An empty
// nonce stands for a packet without one.
Packet fixedPacket(Payload payload, std::string nonce = "") {
  return Packet{.deviceHash = "ab12",
                .sessionId = "0b6f3d2e-91a4-4c57-b8e0-2f4a6c1d7e93",
                .timestamp = 1772445600123,
                .signalType = std::string(kUserPrompt),
                .tool = "claude-code",
                .seq = 3,
                .payload = std::move(payload),
                .nonce = std::move(nonce)};
}

// Stops right after the payload key, so a case's tail has to supply the payload value, the nonce
// if there is one, and the closing brace of the packet.
constexpr std::string_view kHead =
    R"({"device_hash":"ab12","session_id":"0b6f3d2e-91a4-4c57-b8e0-2f4a6c1d7e93","timestamp":1772445600123,)"
    R"("signal_type":"user-prompt","tool":"claude-code","seq":3,"payload":)";

struct MarshalCase {
  const char* name;
  Packet packet;
  std::string wantAfterPayloadKey;
};

class MarshalTest : public testing::TestWithParam<MarshalCase> {};

TEST_P(MarshalTest, ExactBytes) {
  auto bytes = GetParam().packet.Marshal();
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(*bytes, std::string(kHead) + GetParam().wantAfterPayloadKey);
}

// Payload keys come out in byte order, which puts "B" before "a" and "b". The lone "}" appended to
// some tails closes the packet itself. A null payload is written as null while an empty object
// stays {}, and the nonce key appears only when the nonce is not empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarshalTest,
    testing::Values(MarshalCase{"NullPayloadNoNonce", fixedPacket(nullptr), "null}"},
                    MarshalCase{"PayloadKeysAscending",
                                fixedPacket(payloadOf(json{{"b", 1}, {"a", "x"}, {"B", true}})),
                                R"({"B":true,"a":"x","b":1})"
                                "}"},
                    MarshalCase{"EmptyPayload", fixedPacket(payloadOf(json::object())), "{}}"},
                    MarshalCase{"NestedAndNumbers",
                                fixedPacket(payloadOf(json{
                                    {"o", {{"z", 0.5}, {"y", -7}}}, {"big", 1e21}, {"small", 1e-7}})),
                                R"({"big":1e+21,"o":{"y":-7,"z":0.5},"small":1e-7})"
                                "}"},
                    MarshalCase{"Escapes", fixedPacket(payloadOf(json{{"p", "<a href=\"x\">&\n\\\x01"}})),
                                R"({"p":"\u003ca href=\"x\"\u003e\u0026\n\\\u0001"})"
                                "}"},
                    MarshalCase{"NonceLast", fixedPacket(nullptr, "n-1"), R"(null,"nonce":"n-1"})"}),
    [](const testing::TestParamInfo<MarshalCase>& info) { return std::string(info.param.name); });

TEST(Marshal, EscapesRecordStrings) {
  auto packet = fixedPacket(nullptr);
  packet.tool = "a<b>&c\"";
  auto bytes = packet.Marshal();
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes->find(R"("tool":"a\u003cb\u003e\u0026c\"")"), std::string::npos) << *bytes;
}

TEST(Marshal, NonFiniteNumberFails) {
  // JSON has no NaN or infinity. The bad number sits one object deep beside a valid one, so a
  // check of the top level alone would miss it.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    auto bytes = fixedPacket(payloadOf(json{{"ok", 1}, {"nested", {{"v", bad}}}})).Marshal();
    EXPECT_FALSE(bytes) << *bytes;
  }
}

TEST(NewPacket, FillsFieldsAndSharesPayload) {
  using namespace std::chrono;
  const auto payload = payloadOf(json{{"k", "v"}});
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto packet = NewPacket("dev", "fills-fields", kSessionStart, kToolCli, payload);
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();

  EXPECT_EQ(packet.deviceHash, "dev");
  EXPECT_EQ(packet.sessionId, "fills-fields");
  EXPECT_EQ(packet.signalType, "session-start");
  EXPECT_EQ(packet.tool, "cli");
  // Compares addresses, not contents: the packet must hold the same json object, not a copy.
  EXPECT_EQ(packet.payload.get(), payload.get());
  EXPECT_TRUE(packet.nonce.empty());
  // The two clock readings around the call bracket the timestamp, so the test needs no fixed
  // clock.
  EXPECT_GE(packet.timestamp, before);
  EXPECT_LE(packet.timestamp, after);
}

TEST(NewPacket, SequenceCountsPerSession) {
  // The calls interleave two sessions: seq-a gets 1, 2, 3 and seq-b gets 1, 2. Neither a new
  // signal type nor a new tool restarts the count.
  EXPECT_EQ(NewPacket("d", "seq-a", kUserPrompt, "copilot", nullptr).seq, 1);
  EXPECT_EQ(NewPacket("d", "seq-b", kUserPrompt, "copilot", nullptr).seq, 1);
  EXPECT_EQ(NewPacket("d", "seq-a", kPostTool, "copilot", nullptr).seq, 2);
  EXPECT_EQ(NewPacket("d", "seq-a", kPostTool, "cursor", nullptr).seq, 3);
  EXPECT_EQ(NewPacket("d", "seq-b", kSessionEnd, "copilot", nullptr).seq, 2);
}

TEST(NewPacket, ConcurrentConstructorsGetDistinctNumbers) {
  constexpr int kThreads = 8;
  constexpr int kEach = 250;
  // Sized up front so that each thread appends to its own inner vector and the outer one never
  // reallocates; that is why no lock is needed.
  std::vector<std::vector<std::int64_t>> seen(kThreads);
  {
    // The jthreads join when this scope ends, so the numbers are read only after the last push.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i)
          seen[t].push_back(NewPacket("d", "seq-shared", kPostTool, "x", nullptr).seq);
      });
    }
  }
  std::set<std::int64_t> all;
  for (const auto& numbers : seen) all.insert(numbers.begin(), numbers.end());
  // 8 threads times 250 calls make 2000 distinct numbers. With a lowest of 1 and a highest of 2000
  // there can be no gap and no repeat.
  ASSERT_EQ(all.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kThreads * kEach);
}

}  // namespace
}  // namespace veze::signals
