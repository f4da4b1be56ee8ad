/*
 * Tests the whole self-update against a local engine: version lookup, download, optional
 * decompression, signature check and the swap that leaves a backup. The fixture holds an installed
 * old binary and a private temporary folder; run() publishes a release on the engine and then
 * calls DownloadAndReplace. After a failure, expectUntouched() checks that the old binary is in
 * place, no backup was made and no staged file is left. The last two tests call RestoreFromBak and
 * VerifySignature directly on files.
 */
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/deployment.h"
#include "fake_engine.h"
#include "file_util.h"
#include "gzip_util.h"
#include "service_routes.h"
#include "updater/backup.h"
#include "updater/verify.h"

namespace veze::updater {
namespace {

namespace fs = std::filesystem;
using devengine::Release;

const std::string kReleaseKeyPem = std::string(VEZE_PKI_DIR) + "/release-ed25519.pem";
const std::string kNewBuild = "new build \x7f\x45\x4c\x46 with bytes";
const std::string kOldBuild = "old build";

Release release(std::string version, std::string binary = kNewBuild) {
  Release served;
  served.version = std::move(version);
  served.binary = std::move(binary);
  return served;
}

// Each test gets its own environment root, engine and installed binary. The installed version is
// fixed at v3.6.5, so the version served decides whether an update counts as a downgrade.
class DownloadAndReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp());
    // Staged downloads must land in a folder of this test's own, or leftInTmp() could not count
    // them.
    env_.set("TMPDIR", tmp().string());
    test::writeText(live_, kOldBuild);
  }

  fs::path tmp() const { return env_.root() / "tmp"; }
  Installation installation(fs::path live) const {
    // The live path is supplied as a function that can fail; here it returns the path the test
    // chose.
    return Installation{.apiBaseUrl = std::string(config::kApiBaseUrl),
                        .installedVersion = "v3.6.5",
                        .livePath = [live]() -> Result<fs::path> { return live; }};
  }
  Result<std::string> run(Release served) {
    engine_.server().service().setRelease(std::move(served));
    return DownloadAndReplace(installation(live_));
  }
  // Counts direct entries only, which is enough to notice any staged file.
  int leftInTmp() const {
    return static_cast<int>(std::distance(fs::directory_iterator(tmp()), fs::directory_iterator()));
  }
  // Keeps only the download requests, in the order they arrived, so the version lookup does not
  // appear in the list.
  std::vector<std::string> releasePaths() const {
    std::vector<std::string> paths;
    for (const auto& request : engine_.requests()) {
      if (request.path.starts_with("/releases/")) paths.push_back(request.path);
    }
    return paths;
  }
  // Assumes that live_ held the old build and had no backup before the call; a test that installed
  // something first must reset both.
  void expectUntouched() const {
    EXPECT_EQ(test::readText(live_), kOldBuild);
    EXPECT_FALSE(fs::exists(BakPath(live_.string())));
    EXPECT_EQ(leftInTmp(), 0) << "staged files must be removed";
  }

  test::TempEnv env_;
  test::FakeEngine engine_;
  // Built from env_, so env_ has to stay declared above it: members are initialised in order of
  // declaration.
  fs::path live_ = env_.root() / "install" / "veze.exe";
};

TEST_F(DownloadAndReplaceTest, InstallsASignedReleaseAndKeepsTheOldBinaryAsBackup) {
  auto installed = run(release("3.7.0"));
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(*installed, "3.7.0");
  EXPECT_EQ(test::readText(live_), kNewBuild);
  // The installed file must be executable, although it arrived as plain downloaded bytes.
  EXPECT_EQ(test::modeOf(live_), 0755u);
  EXPECT_EQ(test::readText(BakPath(live_.string())), kOldBuild);
  EXPECT_EQ(leftInTmp(), 0);
  // The binary is fetched first and its signature second, both under the version that the lookup
  // returned.
  EXPECT_EQ(releasePaths(), (std::vector<std::string>{"/releases/3.7.0/" + platformBinary(),
                                                      "/releases/3.7.0/" + platformBinary() + ".sig"}));
}

TEST_F(DownloadAndReplaceTest, DecompressesOnlyAnExactGzipTypeAndVerifiesTheDecompressedBytes) {
  for (const std::string type : {"application/gzip", "application/x-gzip"}) {
    // Puts the old build back, so that the second round cannot pass on the first round's result.
    // The backup from the first round is still there and must not stop the swap.
    test::writeText(live_, kOldBuild);
    Release served = release("3.7.0", test::gzipBytes(kNewBuild));
    served.contentType = type;
    // The signature covers the decompressed program, not the gzip bytes that are sent.
    served.signedBytes = kNewBuild;
    auto installed = run(served);
    ASSERT_TRUE(installed) << type << ": " << installed.error().message();
    EXPECT_EQ(test::readText(live_), kNewBuild) << type;
  }

  // The rounds above left a backup, which expectUntouched() would report.
  fs::remove(BakPath(live_.string()));
  test::writeText(live_, kOldBuild);
  Release withParameter = release("3.7.0", test::gzipBytes(kNewBuild));
  // With a parameter after the type, the body is not decompressed. The gzip bytes are then checked
  // against a signature made for the plain build, and that fails.
  withParameter.contentType = "application/gzip; charset=binary";
  withParameter.signedBytes = kNewBuild;
  auto refused = run(withParameter);
  ASSERT_FALSE(refused);
  // The phrase appears twice because the updater puts its own prefix before the verifier's
  // message, which has the same words.
  EXPECT_EQ(refused.error().message(), "signature verification failed: signature verification failed");
  expectUntouched();
}

TEST_F(DownloadAndReplaceTest, VersionsThatAreNotOlderAreInstalledUnderTheirName) {
  // v3.6.5 equals the installed version and "latest" cannot be compared, so neither counts as
  // older. The returned name is the served text, with its "v" kept.
  for (const std::string version : {"v3.6.5", "latest"}) {
    auto installed = run(release(version));
    ASSERT_TRUE(installed) << version << ": " << installed.error().message();
    EXPECT_EQ(*installed, version);
  }
}

TEST_F(DownloadAndReplaceTest, RefusesADowngradeBeforeDownloadingAnything) {
  auto refused = run(release("3.6.4"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "refusing downgrade: resolved 3.6.4 is older than installed v3.6.5");
  // The version alone decides, so neither the binary nor its signature may be requested.
  EXPECT_TRUE(releasePaths().empty());
  expectUntouched();
}

// Each row breaks one thing in an otherwise valid 3.7.0 release. The rows share one fixture, so a
// fault that left something behind would also fail the rows after it.
TEST_F(DownloadAndReplaceTest, EveryFaultLeavesTheInstalledBinaryAndNoStagedFiles) {
  struct Case {
    std::string name;
    Release served;
    std::string message;  // the whole message, or its beginning when `prefixOnly`
    bool prefixOnly = false;
  };
  Release unsignedRelease = release("3.7.0");
  unsignedRelease.signatureStatus = 404;
  Release emptySignature = release("3.7.0");
  emptySignature.signature = "";
  Release longSignature = release("3.7.0");
  // One byte more than the 64 an Ed25519 signature has; the size is reported before any check
  // against the key.
  longSignature.signature = std::string(65, 's');
  Release otherBytes = release("3.7.0");
  otherBytes.signedBytes = "another build";
  // The extra "!" comes after signing: the signature is genuine but belongs to the shorter build.
  Release tampered = release("3.7.0", kNewBuild + "!");
  tampered.signedBytes = kNewBuild;
  Release notGzip = release("3.7.0");
  // The type promises gzip but the body is plain, so the update fails while decompressing, before
  // the signature matters.
  notGzip.contentType = "application/gzip";
  // The response declares 200000 bytes and breaks off after 1000. The rest of the message comes
  // from the transport, so only its beginning is compared.
  Release cutShort = release("3.7.0", std::string(200000, 'b'));
  cutShort.cutShortAt = 1000;
  Release noVersion = release("");

  const Case cases[] = {
      {"404 signature", unsignedRelease, "release signature missing (HTTP 404): refusing unsigned update"},
      {"empty signature", emptySignature, "release signature empty: refusing unsigned update"},
      {"65-byte signature", longSignature,
       "signature verification failed: invalid signature size: got 65, want 64"},
      {"signature for other bytes", otherBytes,
       "signature verification failed: signature verification failed"},
      {"tampered binary", tampered, "signature verification failed: signature verification failed"},
      {"body that is not gzip", notGzip, "decompress: gzip: invalid header"},
      {"download cut short", cutShort, "writing binary: ", true},
      {"missing version header", noVersion, "server did not return X-Veze-Version header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run(c.served);
    ASSERT_FALSE(result);
    if (c.prefixOnly) {
      EXPECT_TRUE(result.error().message().starts_with(c.message)) << result.error().message();
    } else {
      EXPECT_EQ(result.error().message(), c.message);
    }
    expectUntouched();
  }
}

TEST_F(DownloadAndReplaceTest, AnUnwritableInstallFolderFailsTheSwapAndKeepsNothingStaged) {
  // run() would install to live_, so the release is set by hand to allow another target. Download
  // and signature check succeed here; only the final swap fails, because the target's folder does
  // not exist.
  engine_.server().service().setRelease(release("3.7.0"));
  const fs::path nowhere = env_.root() / "missing-folder" / "veze.exe";
  auto result = DownloadAndReplace(installation(nowhere));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("replace binary: ")) << result.error().message();
  EXPECT_EQ(leftInTmp(), 0);
}

TEST_F(DownloadAndReplaceTest, VersionLookupFailuresNameTheStatus) {
  // The engine looks up scripted failures before its release routes, so the 503 wins over the
  // 3.7.0 release that run() publishes.
  engine_.failOn(std::string(config::kApiHost), "/api/dist", devengine::Failure::Status(503, "{}"));
  auto result = run(release("3.7.0"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "version check failed (HTTP 503)");
  expectUntouched();
}

TEST(RestoreFromBak, PutsTheBackupBackOrSaysWhyNot) {
  test::TempEnv env;
  const fs::path live = env.root() / "veze.exe";
  const std::string backup = BakPath(live.string());
  // The suffix is added to the full name, so veze.exe gives veze.exe.exe.bak.
  EXPECT_EQ(backup, live.string() + ".exe.bak");

  auto missing = RestoreFromBak(live.string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "RestoreFromBak: no backup at " + backup + ": stat " + backup + ": no such file or directory");

  // An empty live path is refused even though a backup path is given.
  auto noLive = RestoreFromBak("", backup);
  ASSERT_FALSE(noLive);
  EXPECT_EQ(noLive.error().message(), "RestoreFromBak: livePath is required");

  test::writeText(live, "broken release");
  test::writeText(backup, "previous release");
  ASSERT_TRUE(RestoreFromBak(live.string()));
  EXPECT_EQ(test::readText(live), "previous release");
  // The backup is used up by the restore, so a second restore would find none.
  EXPECT_FALSE(fs::exists(backup));
}

TEST(VerifySignature, ChecksAgainstTheBuiltInKey) {
  test::TempEnv env;
  const fs::path binary = env.root() / "bin";
  const fs::path signature = env.root() / "bin.sig";
  test::writeText(binary, kNewBuild);
  // Signed with the release key from the test PKI folder, which has to match the public key the
  // updater is built with.
  test::writeText(signature, devengine::signWithPem(kReleaseKeyPem, kNewBuild).value());
  EXPECT_TRUE(VerifySignature(binary, signature));

  // One added space is enough to break the signature.
  test::writeText(binary, kNewBuild + " ");
  auto tampered = VerifySignature(binary, signature);
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error().message(), "signature verification failed");

  auto noFile = VerifySignature(env.root() / "absent", signature);
  ASSERT_FALSE(noFile);
  EXPECT_TRUE(noFile.error().message().starts_with("read binary: ")) << noFile.error().message();
}

}  // namespace
}  // namespace veze::updater
