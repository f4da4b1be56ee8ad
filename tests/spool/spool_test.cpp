/*
 * Exercises the on-disk queue of requests: the entry file format, queuing, listing, pruning, retry
 * timing, failure and delivery records, and the counters kept beside the entries. Most fixture
 * tests either queue through Enqueue or plant files directly with chosen ages, then look at the
 * result through List, Stats or the raw bytes. The files are the only state that passes between
 * the calls, so a test can stand in for an earlier process or a crash by writing them itself.
 * Planted entries bypass the counters, so they show up in pendingCount but not in enqueued.
 */
#include "spool/spool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/crypto.h"
#include "base/encoding.h"
#include "platform/files.h"
#include "spool/store.h"

namespace veze::spool {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kBody = R"({"a":1})";

// Leaves the remaining fields at their defaults, which is enough for tests that look only at age
// and attempts.
Entry withTimes(Timestamp createdAt, Timestamp lastAttemptAt, std::int64_t attempts = 0) {
  Entry entry;
  entry.createdAt = createdAt;
  entry.lastAttemptAt = lastAttemptAt;
  entry.attempts = attempts;
  return entry;
}

Entry withBody(std::string b64) {
  Entry entry;
  entry.bodyB64 = std::move(b64);
  return entry;
}

// Gives each test a spool folder of its own, so that counters and entries cannot leak from one
// test to the next.
class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the name is made here, not the folder. The missing-spool test relies on that, and 8
    // random bytes (16 hex digits) keep parallel runs apart.
    base_ = fs::temp_directory_path() / ("veze-spool-" + hexEncode(*crypto::randomBytes(8)));
  }
  void TearDown() override { fs::remove_all(base_); }

  // Writes an entry file directly, as an earlier process would have left it.
  fs::path plant(const std::string& id, Timestamp createdAt, std::int64_t attempts = 0,
                 std::string_view body = kBody) {
    // The empty second timestamp marks an entry that has not been attempted yet, even if the
    // caller passes a count of attempts.
    Entry entry = withTimes(createdAt, {});
    entry.id = id;
    entry.kind = "signal";
    entry.method = "POST";
    entry.path = "/signal";
    entry.sessionId = "s1";
    entry.bodyB64 = base64Encode(body);
    entry.attempts = attempts;
    EXPECT_TRUE(platform::makeDirs(pendingDir(base_)));
    // The file is named after the id, as Enqueue names its own, which lets tests use short
    // readable ids.
    fs::path file = pendingDir(base_) / (id + ".json");
    EXPECT_TRUE(platform::writeFile(file, *encodeEntry(entry)));
    return file;
  }

  // Writes arbitrary bytes under an arbitrary name, for corrupt entries and leftover temporaries.
  fs::path plantRaw(const std::string& name, std::string_view bytes) {
    EXPECT_TRUE(platform::makeDirs(pendingDir(base_)));
    fs::path file = pendingDir(base_) / name;
    EXPECT_TRUE(platform::writeFile(file, bytes));
    return file;
  }

  // Returns ids in the order List gives them, since that order is part of what the tests check. A
  // limit of 0 means no limit.
  std::vector<std::string> listedIds(std::size_t limit = 0) {
    std::vector<std::string> ids;
    auto listed = List(base_, limit);
    EXPECT_TRUE(listed);
    for (const Pending& item : *listed) ids.push_back(item.entry.id);
    return ids;
  }

  // Takes the value without looking for an error, so use it only where the counters are expected
  // to be readable.
  SpoolStats stats() { return Stats(base_).value(); }

  fs::path base_;
};

// Works in nanoseconds, so fractions of a second are allowed. A negative age gives a time in the
// future: secondsAgo(-3600) is one hour ahead.
Timestamp secondsAgo(double ago) {
  return Timestamp::fromUnixNanos(Timestamp::nowUtc().utc.time_since_epoch().count() -
                                  static_cast<std::int64_t>(ago * 1e9));
}

TEST(EntryRecordTest, EncodesKeysInOrderAndRoundTrips) {
  Entry entry{.id = "abc",
              .kind = "firewall",
              .method = "POST",
              .path = "/firewall/verdict",
              .sessionId = "",
              .bodyB64 = "e30=",
              .createdAt = Timestamp::fromUnixNanos(1700000000123456789),
              .attempts = 2,
              .lastAttemptAt = Timestamp::fromUnixNanos(1700000001500000000),
              .lastError = "HTTP 422: <bad>"};
  const std::string bytes = *encodeEntry(entry);
  // The nanosecond inputs show how fractions are cut: ...123456789 keeps all nine digits, while
  // ...500000000 shrinks to .5. An empty session id is still written, and the angle brackets in
  // the error are escaped.
  EXPECT_EQ(bytes,
            R"({"id":"abc","kind":"firewall","method":"POST","path":"/firewall/verdict","session_id":"",)"
            R"("body_b64":"e30=","created_at":"2023-11-14T22:13:20.123456789Z","attempts":2,)"
            R"("last_attempt_at":"2023-11-14T22:13:21.5Z","last_error":"HTTP 422: \u003cbad\u003e"})");
  // Compares bytes after decoding and encoding again, which covers all the fields at once.
  EXPECT_EQ(*encodeEntry(*decodeEntry(bytes)), bytes);
}

TEST(EntryRecordTest, ZeroLastAttemptStaysZero) {
  // The record has no last_error key, so encoding must leave that key out when the message is
  // empty, though the empty body_b64 stays. The +01:00 offset and the .1 fraction must also
  // survive instead of being turned into UTC.
  const std::string bytes =
      R"({"id":"x","kind":"signal","method":"POST","path":"/signal","session_id":"s","body_b64":"",)"
      R"("created_at":"2025-03-01T09:15:02.1+01:00","attempts":0,"last_attempt_at":"0001-01-01T00:00:00Z"})";
  auto entry = decodeEntry(bytes);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->lastAttemptAt.isZero());
  EXPECT_EQ(*encodeEntry(*entry), bytes);
}

TEST(EntryRecordTest, UndecodableDocumentsAreErrors) {
  // Covers a cut-off document, two top-level values that are not objects, a wrong field type and a
  // time that does not parse.
  for (std::string_view bytes : {"{", "[]", "null", R"({"attempts":"x"})", R"({"created_at":"yesterday"})"}) {
    EXPECT_FALSE(decodeEntry(bytes)) << bytes;
  }
}

// Entry files another writer (or a user) left in another shape decode by
// the same rules as the ones this writer leaves.
TEST(EntryRecordTest, OtherShapesDecodeByTheSameRules) {
  // The id column does double duty: for a document that fails to decode it holds the expected
  // error text, and the attempts column is then not looked at. Among the rules shown, key case is
  // ignored, unknown keys are skipped, a repeated key takes its last value, and a stray 0xff byte
  // becomes the three bytes of U+FFFD.
  const struct {
    std::string_view bytes;
    std::string_view id;  // or the error message
    std::int64_t attempts;
  } cases[] = {
      {"{}", "", 0},
      {R"({"attempts":3,"id":"a"})", "a", 3},
      {R"({"ID":"a","Attempts":3})", "a", 3},
      {R"({"\u0069d":"a","extra":[1,{"x":null}]})", "a", 0},
      {R"({"id":"a","id":"b"})", "b", 0},
      {R"({"id":"a","id":null})", "", 0},
      {"{\"id\":\"a\xff\"}", "a\xef\xbf\xbd", 0},
      {R"({"id":"a","attempts":1.5})",
       "json: cannot unmarshal number 1.5 into Go struct field Entry.attempts of type int64", 0},
      {R"({"id":"a"} x)", "invalid character 'x' after top-level value", 0},
  };
  for (const auto& c : cases) {
    auto entry = decodeEntry(c.bytes);
    if (!entry) {
      EXPECT_EQ(entry.error().message(), c.id) << c.bytes;
      continue;
    }
    EXPECT_EQ(entry->id, c.id) << c.bytes;
    EXPECT_EQ(entry->attempts, c.attempts) << c.bytes;
  }
}

TEST_F(SpoolTest, EnqueueWritesTheExactEntryFileAndCountsOnce) {
  auto first = Enqueue(base_, "signal", "POST", "/signal", "s1", kBody);
  ASSERT_TRUE(first) << first.error().message();
  // Written out as a literal so that a change in how the id is derived fails here. Files already
  // queued under the old ids would no longer match the same request.
  const std::string id = "0eb5a5d94a5073474bb54db1a7c44564cec5f1d9fb62b2f44770b65b8b47c4d4";
  EXPECT_EQ(first->path, base_ / "spool" / "pending" / (id + ".json"));

  const std::string created = formatRfc3339Nano(first->entry.createdAt);
  // The fraction is optional but may not end in a zero, which matches the trimmed form the encoder
  // writes.
  EXPECT_THAT(created, ::testing::MatchesRegex(
                           "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]*[1-9])?Z"));
  // The creation time is the one part not known in advance, so it is taken from the returned
  // entry; this also shows that the returned entry and the file agree.
  EXPECT_EQ(*platform::readFile(first->path),
            R"({"id":")" + id + R"(","kind":"signal","method":"POST","path":"/signal","session_id":"s1",)" +
                R"("body_b64":"eyJhIjoxfQ==","created_at":")" + created +
                R"(","attempts":0,"last_attempt_at":"0001-01-01T00:00:00Z"})");
  // Queued bodies are private to the user: mode 0600 on the file and 0700 on the folder.
  EXPECT_EQ(fs::status(first->path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(pendingDir(base_)).permissions() & fs::perms::all, fs::perms::owner_all);

  // The same request again is the same entry, untouched and not counted.
  auto second = Enqueue(base_, "signal", "POST", "/signal", "s1", kBody);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, first->path);
  // An unchanged creation time shows that the first entry was kept and not written anew, so a
  // repeated request does not lose its place in the queue.
  EXPECT_EQ(formatRfc3339Nano(second->entry.createdAt), created);
  EXPECT_EQ(stats().enqueued, 1);
  EXPECT_EQ(stats().pendingCount, 1);

  // Another session makes another entry.
  ASSERT_TRUE(Enqueue(base_, "signal", "POST", "/signal", "s2", kBody));
  // The session id takes part in the entry id, so the same body under s2 gets a file and a count
  // of its own.
  EXPECT_EQ(stats().enqueued, 2);
  EXPECT_EQ(stats().pendingCount, 2);
  EXPECT_THAT(*platform::readFile(statsPath(base_)),
              ::testing::MatchesRegex(R"(\{"updated_at":"[^"]+Z","enqueued":2,"delivered":0,"failed":0\})"));
}

TEST_F(SpoolTest, EnqueueOverACorruptEntryFails) {
  // Uses the very name Enqueue will pick for this request. The call must report the unreadable
  // entry, leave its bytes alone and not count it.
  const fs::path corrupt = plantRaw(entryID("signal", "POST", "/signal", "s1", kBody) + ".json", "{\"id\":");
  EXPECT_FALSE(Enqueue(base_, "signal", "POST", "/signal", "s1", kBody));
  EXPECT_EQ(*platform::readFile(corrupt), "{\"id\":");
  EXPECT_EQ(stats().enqueued, 0);
}

TEST(ShouldAttemptTest, BackOffDoublesFromOneSecondUpTo256) {
  // A fixed time keeps the limits exact to the millisecond, with no dependence on the real clock.
  const Timestamp now = Timestamp::fromUnixNanos(2'000'000'000'000'000'000);
  struct Case {
    std::int64_t attempts;
    milliseconds sinceLast;
    bool attempt;
  };
  // The wait is 2^(attempts-1) seconds, and reaching it exactly is enough: 1 attempt waits 1 s, 3
  // wait 4 s, 8 wait 128 s and 9 wait 256 s. From there it stays flat, so 40 attempts also wait
  // 256 s instead of shifting out of range.
  const Case cases[] = {
      {1, milliseconds(999), false},    {1, milliseconds(1000), true},    {2, milliseconds(1999), false},
      {2, milliseconds(2000), true},    {3, milliseconds(3900), false},   {3, milliseconds(4000), true},
      {8, milliseconds(127999), false}, {8, milliseconds(128000), true},  {9, milliseconds(255999), false},
      {9, milliseconds(256000), true},  {40, milliseconds(256000), true}, {40, milliseconds(255999), false},
  };
  for (const Case& c : cases) {
    const auto last = now.utc - std::chrono::duration_cast<std::chrono::nanoseconds>(c.sinceLast);
    Entry entry = withTimes({}, Timestamp::fromUnixNanos(last.time_since_epoch().count()), c.attempts);
    EXPECT_EQ(ShouldAttempt(now, entry), c.attempt)
        << c.attempts << " attempts, " << c.sinceLast.count() << " ms";
  }

  // With no earlier attempt on record there is nothing to wait for. The second entry claims 7
  // attempts but has the zero time, and the zero time decides.
  Entry neverFailed;
  EXPECT_TRUE(ShouldAttempt(now, neverFailed));
  Entry zeroTime = withTimes({}, *parseRfc3339("0001-01-01T00:00:00Z"), 7);
  EXPECT_TRUE(ShouldAttempt(now, zeroTime));
}

TEST_F(SpoolTest, ListSkipsTemporariesCorruptFilesAndFoldersOldestFirst) {
  // Planted out of order, so neither creation order nor name order gives the expected b-after-a
  // result by accident of age.
  plant("b", secondsAgo(20));
  plant("a", secondsAgo(30));
  plant("c", secondsAgo(10));
  // Holds a decodable entry older than the others, so it would head the list if the reader went by
  // content and not by the file name.
  plantRaw("d.json.tmp", *encodeEntry(withTimes(secondsAgo(40), {})));
  const fs::path corrupt = plantRaw("broken.json", "not json");
  // A folder whose name ends like an entry's must not be taken for one.
  fs::create_directory(pendingDir(base_) / "folder.json");

  EXPECT_THAT(listedIds(), ::testing::ElementsAre("a", "b", "c"));
  // The limit applies after sorting: it keeps the oldest two, not the first two the file system
  // happens to return.
  EXPECT_THAT(listedIds(2), ::testing::ElementsAre("a", "b"));
  EXPECT_EQ(stats().pendingCount, 3);

  // Pruning everything leaves what it cannot read.
  ASSERT_TRUE(Prune(base_, 0, 0));
  // Zero is a real bound for Prune, so all the readable entries go, unlike the limit of 0 in List.
  // The corrupt file and the temporary stay.
  EXPECT_THAT(listedIds(), ::testing::IsEmpty());
  EXPECT_TRUE(fs::exists(corrupt));
  EXPECT_TRUE(fs::exists(pendingDir(base_) / "d.json.tmp"));
}

TEST_F(SpoolTest, PruneDropsOldestByCountAndBySize) {
  std::uintmax_t total = 0;
  for (const auto& [id, age] : {std::pair{"old", 30}, {"mid", 20}, {"new", 10}}) {
    // Sums the real file sizes, so the size bound below can be set to the exact byte.
    total += fs::file_size(plant(id, secondsAgo(age)));
  }

  // Both bounds are met exactly, and that still counts as fitting.
  ASSERT_TRUE(Prune(base_, 3, total));
  EXPECT_THAT(listedIds(), ::testing::ElementsAre("old", "mid", "new"));
  // One byte less forces a removal, and dropping the oldest entry is enough, so "mid" and "new"
  // stay.
  ASSERT_TRUE(Prune(base_, 3, total - 1));
  EXPECT_THAT(listedIds(), ::testing::ElementsAre("mid", "new"));
  // Here the size bound leaves ample room and the count of 1 does the work, removing "mid".
  ASSERT_TRUE(Prune(base_, 1, kMaxBytes));
  EXPECT_THAT(listedIds(), ::testing::ElementsAre("new"));
}

TEST_F(SpoolTest, PruneCountsOnlyReadableEntriesAgainstTheBounds) {
  const std::uintmax_t entries =
      fs::file_size(plant("old", secondsAgo(20))) + fs::file_size(plant("new", secondsAgo(10)));
  // These 64 bytes would break both bounds if they counted: three files against 2, and 64 bytes
  // over the size. The result would then be the loss of "old".
  const fs::path corrupt = plantRaw("broken.json", std::string(64, 'x'));

  // Three files, but the two entries alone fit both bounds.
  ASSERT_TRUE(Prune(base_, 2, entries));
  EXPECT_THAT(listedIds(), ::testing::ElementsAre("old", "new"));
  EXPECT_TRUE(fs::exists(corrupt));
}

TEST_F(SpoolTest, EnqueueKeepsAtMostAThousandEntries) {
  auto numbered = [](int i) { return "e" + std::to_string(i); };
  // e0 is the oldest at 5000 s and e999 the youngest at 4001 s, so the order by age follows the
  // numbers. The spool is now exactly full.
  for (int i = 0; i < 1000; ++i) plant(numbered(i), secondsAgo(5000 - i));
  ASSERT_TRUE(Enqueue(base_, "signal", "POST", "/signal", "s1", kBody));
  const auto ids = listedIds();
  ASSERT_EQ(ids.size(), 1000u);
  // The new entry makes 1001, so Enqueue itself prunes one: e0 goes, e1 leads and the fresh entry
  // comes last.
  EXPECT_EQ(ids.front(), numbered(1));
  EXPECT_EQ(ids.back(), entryID("signal", "POST", "/signal", "s1", kBody));
}

TEST_F(SpoolTest, RecordFailureCountsAndKeeps240BytesOfTheMessage) {
  auto pending = Enqueue(base_, "telemetry", "POST", "/telemetry", "s1", kBody);
  ASSERT_TRUE(pending);
  // Longer than the limit, with the letter changing at 200, so the cut at 240 must leave 200 a's
  // and 40 b's.
  const std::string message = std::string(200, 'a') + std::string(300, 'b');
  ASSERT_TRUE(RecordFailure(pending->path, message));
  ASSERT_TRUE(RecordFailure(pending->path, "second"));

  auto stored = decodeEntry(*platform::readFile(pending->path));
  ASSERT_TRUE(stored);
  // Attempts add up over the two calls, while the error text is replaced by the latest one.
  EXPECT_EQ(stored->attempts, 2);
  EXPECT_EQ(stored->lastError, "second");
  EXPECT_FALSE(stored->lastAttemptAt.isZero());
  // The creation time decides the place in the queue and the order of pruning, so recording a
  // failure must not move it.
  EXPECT_EQ(formatRfc3339Nano(stored->createdAt), formatRfc3339Nano(pending->entry.createdAt));
  EXPECT_FALSE(fs::exists(pending->path.string() + ".tmp"));
  EXPECT_EQ(stats().failed, 2);
  // This is the only entry pending, so it is also the oldest.
  EXPECT_EQ(stats().oldestPendingAttempts, 2);

  // A separate entry shows the truncated text, because the first one now holds "second".
  const fs::path other = plant("other", secondsAgo(1));
  ASSERT_TRUE(RecordFailure(other, message));
  EXPECT_EQ(decodeEntry(*platform::readFile(other))->lastError, message.substr(0, 240));
}

TEST_F(SpoolTest, TemporariesLeftByACrashDoNotBlockWrites) {
  const std::string id = entryID("signal", "POST", "/signal", "s1", kBody);
  // Half-written files lie at the names that writers use for their temporaries: the target's name
  // plus ".tmp", once for the entry and once for the counters. A writer that insisted on creating
  // a new temporary would be stuck for good.
  plantRaw(id + ".json.tmp", "half an ent");
  ASSERT_TRUE(platform::writeFile(statsPath(base_).string() + ".tmp", "{\"enq"));

  auto pending = Enqueue(base_, "signal", "POST", "/signal", "s1", kBody);
  ASSERT_TRUE(pending) << pending.error().message();
  ASSERT_TRUE(RecordFailure(pending->path, "refused"));
  EXPECT_EQ(decodeEntry(*platform::readFile(pending->path))->attempts, 1);
  EXPECT_EQ(stats().enqueued, 1);
  EXPECT_EQ(stats().failed, 1);
  // The leftover text must not end up in the entry or appear as an entry of its own.
  EXPECT_THAT(listedIds(), ::testing::ElementsAre(id));
}

TEST_F(SpoolTest, MarkDeliveredCountsOnlyWhatItRemoved) {
  auto pending = Enqueue(base_, "signal", "POST", "/signal", "s1", kBody);
  ASSERT_TRUE(pending);
  ASSERT_TRUE(MarkDelivered(pending->path));
  // Delivering an entry that is already gone succeeds but adds nothing, so delivered stays at 1
  // after two calls.
  ASSERT_TRUE(MarkDelivered(pending->path));
  EXPECT_FALSE(fs::exists(pending->path));
  EXPECT_EQ(stats().delivered, 1);
  EXPECT_EQ(stats().pendingCount, 0);
  // A failure, by contrast, has to rewrite the entry, so a missing file is an error here.
  EXPECT_FALSE(RecordFailure(pending->path, "gone"));
}

TEST_F(SpoolTest, StatsOfAMissingSpoolAreZeros) {
  auto empty = Stats(base_);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->updatedAt.isZero());
  EXPECT_EQ(empty->enqueued + empty->delivered + empty->failed, 0);
  EXPECT_EQ(empty->pendingCount + empty->oldestPendingAgeSec + empty->oldestPendingAttempts, 0);
  // Asking for the counters must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists(base_));
}

TEST_F(SpoolTest, StatsReportTheOldestEntry) {
  plant("young", secondsAgo(10), 1);
  plant("old", secondsAgo(3600), 4);
  // Created an hour from now, as after a clock change. Its 9 attempts would show up below if it
  // were picked as the oldest.
  plant("future", secondsAgo(-3600), 9);
  // Oldest first: "old" is the oldest entry, whatever the future one says.
  const SpoolStats s = stats();
  EXPECT_EQ(s.pendingCount, 3);
  // Only a lower bound, since time passes between planting and reading.
  EXPECT_GE(s.oldestPendingAgeSec, 3600);
  EXPECT_EQ(s.oldestPendingAttempts, 4);

  // Leaves only the youngest by creation time, which is the future entry. Its age would be about
  // -3600 s and is reported as 0.
  ASSERT_TRUE(Prune(base_, 1, kMaxBytes));
  EXPECT_EQ(stats().oldestPendingAgeSec, 0);  // not yet created: no positive age
}

TEST_F(SpoolTest, CorruptCountersFreezeButQueuingGoesOn) {
  ASSERT_TRUE(platform::makeDirs(spoolDir(base_)));
  // Cut-off JSON that cannot be read back, in place before the first entry is queued.
  ASSERT_TRUE(platform::writeFile(statsPath(base_), "{\"enqueued\":"));
  auto pending = Enqueue(base_, "signal", "POST", "/signal", "s1", kBody);
  ASSERT_TRUE(pending);
  ASSERT_TRUE(RecordFailure(pending->path, "x"));
  ASSERT_TRUE(MarkDelivered(pending->path));
  // All three operations went through, yet the broken bytes are untouched: the counters are not
  // reset to zero behind the user's back. Only Stats reports the problem.
  EXPECT_EQ(*platform::readFile(statsPath(base_)), "{\"enqueued\":");
  EXPECT_FALSE(Stats(base_));
}

TEST(BodyTest, DecodesStandardBase64) {
  EXPECT_EQ(*Body(withBody("eyJhIjoxfQ==")), kBody);
  EXPECT_EQ(*Body(withBody("")), "");
  // In turn: padding missing, a character outside the alphabet, and one padding sign too many.
  for (std::string_view bad : {"eyJhIjoxfQ", "ey!hIjoxfQ==", "eyJhIjoxfQ==="}) {
    EXPECT_FALSE(Body(withBody(std::string(bad)))) << bad;
  }
}

}  // namespace
}  // namespace veze::spool
