// The Windows side of the platform layer, run under Wine in CI.
#ifdef _WIN32

#include <windows.h>

#include <wincrypt.h>

#include <openssl/x509_vfy.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings.h"
#include "file_util.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/protector.h"
#include "platform/search_path.h"
#include "platform/shell_word.h"
#include "platform/system_roots.h"
#include "temp_env.h"

namespace veze::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr milliseconds kGenerous{20000};

// Waits, bounded, for a file that another process writes. Under Wine a
// detached helper may take many seconds to start.
bool appears(const fs::path& file) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(file) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  return fs::exists(file);
}

TEST(WindowsHostTest, NamesTheSystemAndFindsItself) {
  EXPECT_EQ(osName(), "windows");
  EXPECT_EQ(archName(), "amd64");
  EXPECT_THAT(osVersion(), StartsWith("Microsoft Windows"));
  auto self = executablePath();
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->is_absolute());
  EXPECT_EQ(self->filename(), "test_platform.exe");
}

TEST(WindowsHostTest, ProfileFoldersComeFromTheirVariables) {
  test::TempEnv env;
  EXPECT_EQ(homeDir(), env.home());
  EXPECT_EQ(userConfigDir(), env.configDir());
  EXPECT_EQ(appDataDir("LOCALAPPDATA", "AppData/Local"), env.localAppData());
  env.unset("LOCALAPPDATA");
  EXPECT_EQ(appDataDir("LOCALAPPDATA", "AppData/Local"), env.home() / "AppData/Local");
  // A profile named outside ASCII: the folder is the one the variable names,
  // not its UTF-8 bytes read in the ANSI code page.
  const std::wstring accented = L"C:\\Users\\J\u00f6rg \u4e2d\\AppData\\Local";
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", accented.c_str()));
  EXPECT_EQ(appDataDir("LOCALAPPDATA", "AppData/Local"), fs::path(accented));
}

TEST(WindowsProtectorTest, DataProtectionRoundTripAndTamper) {
  constexpr std::string_view kSecret = R"({"session_key_hex":"00112233"})";
  auto sealed = protect(kSecret);
  ASSERT_TRUE(sealed) << sealed.error().message();
  EXPECT_THAT(*sealed, ::testing::Not(HasSubstr("session_key_hex")));
  EXPECT_EQ(unprotect(*sealed).value(), kSecret);

  std::string tampered = *sealed;
  tampered.back() ^= 0x01;
  auto opened = unprotect(tampered);
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error().message(), StartsWith("CryptUnprotectData: "));
}

TEST(WindowsProcessTest, CollectsBothStreamsAndTheExitCode) {
  auto run = runWithDeadline({"cmd", "/c", "echo out& echo err>&2& exit 3"}, {}, kGenerous);
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->exitCode, 3);
  EXPECT_EQ(trimSpace(run->stdoutText), "out");
  EXPECT_EQ(trimSpace(run->stderrText), "err");
}

TEST(WindowsProcessTest, ArgumentsWithBlanksAndQuotesArriveWhole) {
  test::TempEnv env;
  const fs::path copy = env.root() / "echo args.exe";
  fs::copy_file(VEZE_STUB_TOOL, copy);
  test::writeText(env.root() / "echo args.key", "0");
  const std::string tricky = R"(C:\Program Files\x "quoted" \)";
  auto run = runWithDeadline({copy.string(), "/TR", tricky, ""}, {}, kGenerous);
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(test::readText(env.root() / "echo args.log"), "---\n/TR\n" + tricky + "\n\n");
}

TEST(WindowsProcessTest, ReportsAProgramMissingFromThePath) {
  test::TempEnv env;
  env.set("PATH", env.root().string());
  auto run = runWithDeadline({"git", "status"}, {}, kGenerous);
  ASSERT_FALSE(run);
  EXPECT_THAT(run.error().message(), HasSubstr("\"git\": executable file not found"));
}

TEST(WindowsProcessTest, DoesNotWaitForAGrandchildHoldingThePipes) {
  // The child returns at once; the grandchild it leaves behind inherited
  // the output pipes and holds them for half a minute.
  auto run = runWithDeadline({"cmd", "/c", "start /b ping -n 30 127.0.0.1 & echo started"}, {}, kGenerous);
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->exitCode, 0);
  EXPECT_THAT(run->stdoutText, HasSubstr("started"));
}

TEST(WindowsProcessTest, KillsTheChildAtTheDeadline) {
  auto run = runWithDeadline({"ping", "-n", "60", "127.0.0.1"}, {}, milliseconds(300));
  ASSERT_FALSE(run);
  EXPECT_THAT(run.error().message(), HasSubstr("deadline"));
}

TEST(WindowsProcessTest, DetachedHelperRunsOnWithoutBeingWaitedFor) {
  test::TempEnv env;
  const fs::path mark = env.root() / "mark";
  // cmd knows no backslash escapes, so the command holds no quotes.
  const std::string helper = "ping -n 3 127.0.0.1 >nul & echo done>" + mark.string();
  ASSERT_TRUE(spawnDetached({"cmd", "/c", helper}));
  EXPECT_FALSE(fs::exists(mark)) << "spawnDetached must not wait for the helper";
  EXPECT_TRUE(appears(mark));
  EXPECT_FALSE(spawnDetached({"veze-no-such-helper"}));
}

TEST(WindowsSearchPathTest, FindsNamesThroughPathext) {
  test::TempEnv env;
  const fs::path bin = env.root() / "bin";
  test::writeText(bin / "codex.cmd", "@echo off\r\n");
  test::writeText(bin / "notes.txt", "");
  env.set("PATH", "relative;" + bin.string());
  struct Case {
    std::string pathext;
    std::string name;
    bool found;
  };
  for (const Case& c :
       {Case{"", "codex", true}, Case{".EXE;.CMD", "codex", true}, Case{".EXE;.CMD", "codex.cmd", true},
        Case{".EXE", "codex", false}, Case{"", "notes", false}, Case{"", "missing", false}}) {
    env.set("PATHEXT", c.pathext);
    EXPECT_EQ(onSearchPath(c.name), c.found) << c.name << " with PATHEXT=" << c.pathext;
  }
}

// Hook lines carry the path bare unless a blank or a shell character would
// split it; cmd.exe and Git Bash both keep a double-quoted path whole.
TEST(WindowsShellWordTest, PlainPathsStayBareOthersAreDoubleQuoted) {
  struct Case {
    std::string_view path;
    std::string_view word;
  };
  for (const Case& c : {
           Case{R"(C:\Users\dev\AppData\Local\veze\veze.exe)", R"(C:\Users\dev\AppData\Local\veze\veze.exe)"},
           Case{R"(Z:\work\a.b-c_d+e@f\veze.exe)", R"(Z:\work\a.b-c_d+e@f\veze.exe)"},
           Case{R"(C:\Program Files\veze\veze.exe)", R"("C:\Program Files\veze\veze.exe")"},
           Case{R"(C:\Users\o'brien&co\veze.exe)", R"("C:\Users\o'brien&co\veze.exe")"},
           Case{"", R"("")"},
       }) {
    EXPECT_EQ(shellWord(c.path), c.word) << c.path;
  }
}

TEST(WindowsFilesTest, AtomicReplaceTakesTheTargetsPlaceWithoutLeftovers) {
  test::TempEnv env;
  const fs::path target = env.root() / "settings.json";
  ASSERT_TRUE(writeFileAtomic(target, "old"));
  ASSERT_TRUE(writeFileAtomic(target, "new"));
  EXPECT_EQ(test::readText(target), "new");
  for (const auto& entry : fs::directory_iterator(env.root())) {
    if (entry.path().filename() != "home") {
      EXPECT_EQ(entry.path().filename(), "settings.json") << "temporary left behind";
    }
  }
}

TEST(WindowsTrustTest, SystemRootsComeFromTheCertificateStoreAsChainsNeedThem) {
  // The store's roots as the system lists them; the first one stands for a chain.
  HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
  ASSERT_NE(system, nullptr);
  int inSystem = 0;
  X509* root = nullptr;
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(system, nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(system, cert)) {
    ++inSystem;
    const unsigned char* der = cert->pbCertEncoded;
    if (root == nullptr) root = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
  }
  CertCloseStore(system, 0);
  ASSERT_NE(root, nullptr) << "no roots in the system store";

  X509_STORE* store = X509_STORE_new();
  addSystemRoots(store);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  ASSERT_EQ(X509_STORE_CTX_init(context, store, root, nullptr), 1);
  // Which root comes first is the system's choice; it may have expired.
  X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(context), X509_V_FLAG_NO_CHECK_TIME);
  EXPECT_EQ(X509_verify_cert(context), 1) << X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
  const int held = sk_X509_OBJECT_num(X509_STORE_get0_objects(store));
  EXPECT_GE(held, 1);
  if (inSystem > 2) {
    EXPECT_LT(held, inSystem);  // only the roots of that subject were read
  }
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  X509_free(root);
}

}  // namespace
}  // namespace veze::platform

#endif  // _WIN32
