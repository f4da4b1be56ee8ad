#include "keychain/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"

namespace veze::keychain {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const Bundle kBundle{"user-42", std::string(64, 'd'), std::string(64, '7'), 1740816902};

class StoreTest : public ::testing::Test {
 protected:
  fs::path plain() const { return env_.dataDir() / "bundle.json"; }
  fs::path protectedFile() const { return env_.dataDir() / "bundle.dpapi"; }

  // The path of the store Default() picks, and whether it is the plain one.
  std::pair<fs::path, bool> chosen() const {
    auto store = Default();
    if (auto* file = dynamic_cast<FileStore*>(store.get())) return {file->path(), true};
    return {dynamic_cast<ProtectedStore&>(*store).path(), false};
  }

  test::TempEnv env_;
};

TEST_F(StoreTest, DefaultPicksThePlainFileOnlyByTheExactVariableOrItsPresence) {
  struct Case {
    std::optional<std::string> keystore;
    bool plainExists;
    bool wantPlain;
  };
  for (const Case& c : {
           Case{std::nullopt, false, false},
           Case{"file://", false, true},
           Case{"file:///", false, false},
           Case{"FILE://", false, false},
           Case{"", false, false},
           Case{"dpapi://", true, true},
           Case{std::nullopt, true, true},
       }) {
    if (c.keystore) {
      env_.set("VEZE_KEYSTORE", *c.keystore);
    } else {
      env_.unset("VEZE_KEYSTORE");
    }
    fs::remove(plain());
    if (c.plainExists) test::writeText(plain(), "{}");
    auto [path, isPlain] = chosen();
    const std::string label = c.keystore.value_or("(unset)") + (c.plainExists ? " with plain file" : "");
    EXPECT_EQ(isPlain, c.wantPlain) << label;
    EXPECT_EQ(path, c.wantPlain ? plain() : protectedFile()) << label;
  }
}

TEST_F(StoreTest, BothFilesPresentUsesThePlainFile) {
  ASSERT_TRUE(ProtectedStore(protectedFile()).Save(Bundle{"protected", "", "", 1}));
  ASSERT_TRUE(FileStore(plain()).Save(kBundle));
  EXPECT_EQ(Default()->Load().value(), kBundle);
}

TEST_F(StoreTest, NothingStored) {
  auto store = Default();
  EXPECT_EQ(chosen().first, protectedFile());
  auto loaded = store->Load();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().is(ErrorKind::kNoCredentials));
  EXPECT_EQ(loaded.error().message(), kNoCredentialsMessage);
  EXPECT_TRUE(store->Delete());
  EXPECT_TRUE(FileStore(plain()).Load().error().is(ErrorKind::kNoCredentials));
}

TEST_F(StoreTest, PathsFallBackToTheUserConfigDir) {
  env_.set("LOCALAPPDATA", "");
  EXPECT_EQ(chosen().first, env_.configDir() / "veze" / "bundle.dpapi");
  env_.set("VEZE_KEYSTORE", "file://");
  EXPECT_EQ(chosen().first, env_.configDir() / "veze" / "bundle.json");
}

TEST_F(StoreTest, FileStoreRoundTripWritesPrivateCompactJson) {
  FileStore store(plain());
  ASSERT_TRUE(store.Save(kBundle));
  EXPECT_EQ(test::readText(plain()), encodeBundle(kBundle).value());
  EXPECT_EQ(test::modeOf(env_.dataDir()), 0700u);
  EXPECT_EQ(test::modeOf(plain()), 0600u);
  EXPECT_EQ(store.Load().value(), kBundle);
  ASSERT_TRUE(store.Delete());
  EXPECT_FALSE(fs::exists(plain()));
}

TEST_F(StoreTest, ExtraKeysLoadAndAreDroppedOnResave) {
  test::writeText(
      plain(), R"({"user_id":"u","device_hash":"d","session_key_hex":"k","issued_at_unix":3,"tier":"pro"})");
  FileStore store(plain());
  auto loaded = store.Load();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(store.Save(*loaded));
  EXPECT_EQ(test::readText(plain()),
            R"({"user_id":"u","device_hash":"d","session_key_hex":"k","issued_at_unix":3})");
}

TEST_F(StoreTest, PlainFileErrorsPassThrough) {
  test::writeText(plain(), R"({"user_id":"u")");
  EXPECT_EQ(FileStore(plain()).Load().error().message(), "unexpected end of JSON input");

  fs::remove(plain());
  fs::create_directories(plain());
  auto unreadable = FileStore(plain()).Load();
  ASSERT_FALSE(unreadable);
  EXPECT_FALSE(unreadable.error().is(ErrorKind::kNoCredentials));
  EXPECT_EQ(unreadable.error().message(), "read " + plain().string() + ": is a directory");
}

TEST_F(StoreTest, SaveStopsWhenTheFolderCannotBeMade) {
  test::writeText(env_.localAppData(), "a file where the folders should be");
  std::unique_ptr<Store> stores[] = {Default(), std::make_unique<FileStore>(plain())};
  for (auto& store : stores) {
    auto saved = store->Save(kBundle);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "mkdir " + env_.localAppData().string() + ": not a directory");
  }
}

TEST_F(StoreTest, ProtectedRoundTripHidesTheJson) {
  auto store = Default();
  ASSERT_TRUE(store->Save(kBundle));
  const std::string stored = test::readText(protectedFile());
  EXPECT_THAT(stored, Not(HasSubstr("user_id")));
  EXPECT_THAT(stored, Not(HasSubstr(kBundle.sessionKeyHex)));
  EXPECT_EQ(test::modeOf(env_.dataDir()), 0700u);
  EXPECT_EQ(test::modeOf(protectedFile()), 0600u);
  EXPECT_FALSE(fs::exists(plain()));
  EXPECT_EQ(Default()->Load().value(), kBundle);
}

TEST_F(StoreTest, TamperedProtectedFileFailsToUnprotect) {
  ASSERT_TRUE(Default()->Save(kBundle));
  std::string stored = test::readText(protectedFile());
  stored.back() ^= 0x20;
  test::writeText(protectedFile(), stored);
  auto loaded = Default()->Load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "CryptUnprotectData: message authentication failed");
}

TEST_F(StoreTest, ProtectedFileWithoutItsKeyFailsToUnprotect) {
  ASSERT_TRUE(Default()->Save(kBundle));
  fs::remove_all(env_.configDir() / "veze-keys");
  auto loaded = Default()->Load();
  ASSERT_FALSE(loaded);
  EXPECT_FALSE(loaded.error().is(ErrorKind::kNoCredentials));
  EXPECT_THAT(loaded.error().message(), ::testing::StartsWith("CryptUnprotectData: open "));
}

}  // namespace
}  // namespace veze::keychain
