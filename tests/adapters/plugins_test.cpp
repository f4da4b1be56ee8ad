// The OpenCode, Neovim and Pi adapters: the files they write and remove,
// and the generated plugins run the way their tools run them.
#include <algorithm>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "adapters/hook_command.h"
#include "adapters/plugins/plugin_sources.h"
#include "adapters/registry.h"
#include "external_tool.h"
#include "file_util.h"
#include "scripted_model.h"
#include "temp_env.h"

namespace veze::adapters {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readText;
using test::writeText;

const fs::path kFixtures = fs::path(VEZE_SOURCE_DIR) / "tests" / "adapters" / "fixtures";

// A folder name no path escaping can get away with: blanks, quotes, a
// dollar, and backslashes before "u" and "x" that JavaScript would read
// as escapes.
constexpr std::string_view kAwkwardFolder = "Users\\u00e9 \"q\" $HOME\\x41 it's";

class PluginsTest : public ::testing::Test {
 protected:
  const Adapter& adapter(std::string_view id) { return **Get(id); }
  fs::path openCode() const { return env_.home() / ".config" / "opencode"; }
  fs::path pluginFile() const { return openCode() / "plugins" / "veze" / "plugin.js"; }

  // An executable that records its arguments, tab-separated after the
  // VEZE_KEYSTORE it saw, one line per run.
  fs::path makeStub() {
    fs::path folder = env_.root() / kAwkwardFolder;
    fs::path stub = folder / "veze";
    writeText(stub,
              "#!/bin/sh\n{ printf '%s' \"$VEZE_KEYSTORE\"; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; "
              "echo; } >> \"$STUB_LOG\"\n");
    fs::permissions(stub, fs::perms::owner_all);
    env_.set("STUB_LOG", log().string());
    return stub;
  }
  fs::path log() const { return env_.root() / "stub.log"; }

  std::vector<std::vector<std::string>> loggedRuns() const {
    std::vector<std::vector<std::string>> runs;
    if (!fs::exists(log())) return runs;
    std::string text = readText(log());
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
      std::vector<std::string> fields;
      std::string line = text.substr(begin, end - begin);
      for (std::size_t from = 0;;) {
        std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos) break;
        from = tab + 1;
      }
      runs.push_back(fields);
    }
    return runs;
  }

  test::TempEnv env_;
};

TEST_F(PluginsTest, OpenCodeInstallIsRepeatableAndUninstallLeavesTheRest) {
  const Adapter& opencode = adapter("opencode");
  writeText(openCode() / "opencode.json", R"({"plugin": ["other-plugin", "", 3], "theme": "dark"})");
  EXPECT_TRUE(opencode.Verify().error().is(ErrorKind::kNotVerified));

  ASSERT_TRUE(opencode.Install());
  ASSERT_TRUE(opencode.Install());
  EXPECT_EQ(readText(openCode() / "config.json"),
            "{\n  \"mcp\": {\n    \"veze\": {\n      \"command\": [\n        \"npx\",\n        \"-y\",\n"
            "        \"vezi-vov@latest\"\n      ],\n      \"enabled\": true,\n      \"type\": \"local\"\n    "
            "}\n  }\n}");
  json plugins = json::parse(readText(openCode() / "opencode.json"));
  EXPECT_EQ(plugins["plugin"], json::array({"other-plugin", pluginFile().string()}));
  EXPECT_EQ(plugins["theme"], "dark");
  EXPECT_EQ(readText(openCode() / "plugins" / "veze" / "package.json"), "{\"type\":\"module\"}\n");
  EXPECT_EQ(test::modeOf(pluginFile()), 0644u);
  EXPECT_THAT(readText(pluginFile()), ::testing::HasSubstr("const VEZE = \"" + vezeBin() + "\";"));
  EXPECT_TRUE(opencode.Verify());

  ASSERT_TRUE(opencode.Uninstall());
  EXPECT_EQ(readText(openCode() / "config.json"), "{\n  \"mcp\": {}\n}");
  EXPECT_EQ(json::parse(readText(openCode() / "opencode.json"))["plugin"], json::array({"other-plugin"}));
  EXPECT_FALSE(fs::exists(pluginFile()));
  EXPECT_TRUE(fs::exists(openCode() / "plugins" / "veze" / "package.json"));
  EXPECT_TRUE(opencode.Verify().error().is(ErrorKind::kNotVerified));
}

TEST_F(PluginsTest, OpenCodeUninstallWithoutPluginListLeavesAnEmptyList) {
  writeText(openCode() / "opencode.json", R"({"theme": "dark"})");
  ASSERT_TRUE(adapter("opencode").Uninstall());
  EXPECT_EQ(readText(openCode() / "opencode.json"), "{\n  \"plugin\": [],\n  \"theme\": \"dark\"\n}");
}

TEST_F(PluginsTest, OpenCodeBrokenSettingsFailAndStayAsTheyWere) {
  const std::string broken = "{\n  // my theme\n  \"theme\": \"dark\",\n}\n";
  writeText(openCode() / "opencode.json", broken);
  ASSERT_FALSE(adapter("opencode").Install());
  EXPECT_EQ(readText(openCode() / "opencode.json"), broken);
  // Nothing half-installed that Verify would take for a working plugin.
  EXPECT_FALSE(fs::exists(openCode() / "config.json"));
  EXPECT_FALSE(fs::exists(pluginFile()));

  writeText(openCode() / "config.json", broken);
  fs::remove(openCode() / "opencode.json");
  ASSERT_FALSE(adapter("opencode").Install());
  EXPECT_EQ(readText(openCode() / "config.json"), broken);
  EXPECT_FALSE(fs::exists(pluginFile()));
}

TEST_F(PluginsTest, NeovimPluginFollowsXdgAndUninstallSparesUserFiles) {
  const Adapter& neovim = adapter("neovim");
  fs::path plugin = env_.configDir() / "nvim" / "plugin" / "veze.lua";
  ASSERT_TRUE(neovim.Install());
  EXPECT_THAT(readText(plugin), ::testing::StartsWith("-- zedo-ro: managed (do not edit)\n"));
  EXPECT_THAT(readText(plugin), ::testing::EndsWith("\n-- zedo-ro end\n"));
  ASSERT_TRUE(neovim.Uninstall());
  EXPECT_FALSE(fs::exists(plugin));
  ASSERT_TRUE(neovim.Uninstall());  // nothing left to remove

  writeText(plugin, "-- my own veze helpers\n");
  ASSERT_TRUE(neovim.Uninstall());
  EXPECT_EQ(readText(plugin), "-- my own veze helpers\n");

  env_.set("XDG_CONFIG_HOME", "");
  ASSERT_TRUE(neovim.Install());
  EXPECT_TRUE(fs::exists(env_.home() / ".config" / "nvim" / "plugin" / "veze.lua"));
}

TEST_F(PluginsTest, AdaptersThatCannotBeVerifiedFromOutside) {
  for (std::string_view id : {"pi", "neovim", "powershell"}) {
    ASSERT_TRUE(adapter(id).Install()) << id;
    EXPECT_TRUE(adapter(id).Verify().error().is(ErrorKind::kNotVerified)) << id;
    EXPECT_TRUE(adapter(id).Uninstall()) << id;
  }
  EXPECT_TRUE(fs::is_empty(env_.home()));  // pi wrote nothing; the others cleaned up after them
}

// OpenCode as it really runs: several step-finish parts, repeated updates
// of the same assistant message, steps before their message names the
// model, message-level totals of older versions, and turns that must not
// be reported. Each model call is reported once, with its own counts.
TEST_F(PluginsTest, OpenCodePluginReportsEachModelCallOnceUnderNode) {
  VEZE_REQUIRE_PROGRAM("node");
  fs::path stub = makeStub();
  fs::path folder = env_.root() / "plugin";
  writeText(folder / "plugin.js", plugins::openCodePluginSource(stub.string(), false));
  writeText(folder / "package.json", plugins::kOpenCodePackageJson);
  env_.unset("VEZE_KEYSTORE");

  ASSERT_TRUE(
      test::runsCleanly({"node", (kFixtures / "opencode_driver.mjs").string(),
                         (folder / "plugin.js").string(), (kFixtures / "opencode_events.json").string()}));

  std::set<std::pair<std::string, json>> reported;
  for (const auto& run : loggedRuns()) {
    ASSERT_EQ(run.size(), 9u);
    EXPECT_EQ(run[0], "");  // no keystore forced without a file-backed one
    EXPECT_THAT(std::vector(run.begin() + 1, run.begin() + 5),
                ::testing::ElementsAre("emit", "--telemetry", "--tool", "opencode"));
    EXPECT_EQ(run[5], "--session");
    EXPECT_EQ(run[7], "--payload");
    reported.emplace(run[6], json::parse(run[8]));
  }
  auto turn = [](std::string id, std::string model, std::string provider, int in, int out, int thinking,
                 int read, int write) {
    return json{{"turn_uuid", id},           {"model", model},
                {"provider", provider},      {"tokens_in", in},
                {"tokens_out", out},         {"thinking_tokens", thinking},
                {"cache_tokens_read", read}, {"cache_creation_tokens", write}};
  };
  json first = turn("prt_1c", "scripted-1", "scripted", 103, 95, 11, 52, 21);
  first["cost_usd"] = 0.25;
  json second = turn("prt_2c", "scripted-2", "scripted", 203, 100, 12, 102, 41);
  second["cost_usd"] = 0;
  std::set<std::pair<std::string, json>> expected = {
      {"ses_A", first},
      {"ses_A", second},
      {"ses_B", turn("prt_3a", "older", "legacy", 10, 1, 0, 0, 0)},
      {"ses_B", turn("prt_3b", "older", "legacy", 20, 2, 0, 0, 0)},
      {"ses_B", turn("msg_4", "whole", "legacy", 7, 0, 0, 0, 0)},
  };
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(loggedRuns().size(), expected.size());
}

TEST_F(PluginsTest, OpenCodePluginChildrenUseTheFileKeystore) {
  VEZE_REQUIRE_PROGRAM("node");
  fs::path stub = makeStub();
  fs::path folder = env_.root() / "plugin";
  writeText(folder / "plugin.js", plugins::openCodePluginSource(stub.string(), true));
  writeText(folder / "package.json", plugins::kOpenCodePackageJson);
  fs::path events = env_.root() / "events.json";
  writeText(events, R"([{"type": "message.updated", "properties": {"info": {"id": "m", "sessionID": "s",
      "role": "assistant", "modelID": "x", "tokens": {"input": 1}}}}])");

  for (std::optional<std::string> toolValue :
       {std::optional<std::string>(), std::optional<std::string>("dpapi")}) {
    fs::remove(log());
    if (toolValue) {
      env_.set("VEZE_KEYSTORE", *toolValue);
    } else {
      env_.unset("VEZE_KEYSTORE");
    }
    ASSERT_TRUE(test::runsCleanly({"node", (kFixtures / "opencode_driver.mjs").string(),
                                   (folder / "plugin.js").string(), events.string()}));
    ASSERT_EQ(loggedRuns().size(), 1u);
    EXPECT_EQ(loggedRuns()[0][0], toolValue.value_or("file://"));
  }
}

TEST_F(PluginsTest, NeovimPluginParsesAndStartsTheAgentOnItsEvents) {
  VEZE_REQUIRE_PROGRAM("lua5.4");
  fs::path plugin = env_.root() / "veze.lua";
  const std::string bin = (env_.root() / kAwkwardFolder / "veze").string();
  writeText(plugin, plugins::neovimPluginSource(bin));
  ASSERT_TRUE(test::runsCleanly({"luac5.4", "-p", plugin.string()}));

  test::RunResult run =
      test::runProcess({"lua5.4", (kFixtures / "neovim_driver.lua").string(), plugin.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines;
  for (std::size_t begin = 0, end; (end = run.out.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(run.out.substr(begin, end - begin));
  }
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0], "once VimEnter=true VimLeave=true BufEnter=nil");
  const std::string prefix = bin + "\temit\t--event\t";
  const std::string_view events[] = {"SessionStart", "FileOpen", "SessionEnd"};
  std::string session;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i + 1]);
    ASSERT_TRUE(lines[i + 1].starts_with(prefix + std::string(events[i]) +
                                         "\t--tool\tneovim\t--session\tnvim-4242-"));
    EXPECT_TRUE(lines[i + 1].ends_with("\t|detach=true stdin=null"));
    std::string thisSession = lines[i + 1].substr(0, lines[i + 1].find("\t|"));
    if (i == 0) session = thisSession.substr(thisSession.rfind('\t') + 1);
    EXPECT_TRUE(thisSession.ends_with("\t" + session)) << "one session id per Neovim process";
  }
}

// The installed plugin in a real headless Neovim: every event starts the
// agent, with standard input at its end at once (emit reads its input to
// the end; a pipe left open would hold every run until Neovim exits).
TEST_F(PluginsTest, RealNeovimStartsTheAgentOnItsEvents) {
  VEZE_REQUIRE_PROGRAM("nvim");
  fs::path stub = env_.root() / "bin" / "veze";
  writeText(stub, "#!/bin/sh\nread -r line; echo \"stdin-end=$? $*\" >> \"$STUB_LOG\"\n");
  fs::permissions(stub, fs::perms::owner_all);
  env_.set("STUB_LOG", log().string());
  ASSERT_TRUE(adapter("neovim").Install());
  writeText(env_.configDir() / "nvim" / "plugin" / "veze.lua", plugins::neovimPluginSource(stub.string()));
  writeText(env_.root() / "notes.txt", "hello\n");

  // Neovim stays until the two jobs of its start have logged, then logs
  // its own leaving: a job whose input were left open would only log
  // after that line, once Neovim's end of the pipe closed.
  const std::string quitWhenStarted =
      "lua vim.defer_fn(function()"
      " vim.wait(20000, function() local ok, l = pcall(vim.fn.readfile, vim.env.STUB_LOG) return ok and #l "
      ">= 2 end, 20)"
      " vim.fn.writefile({'nvim-quit'}, vim.env.STUB_LOG, 'a') vim.cmd('qa!') end, 0)";
  test::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  test::RunResult run = test::runProcess(
      {"nvim", "--headless", "-c", "edit " + (env_.root() / "notes.txt").string(), "-c", quitWhenStarted},
      options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The last job is detached: wait, bounded, for it to log.
  auto lines = [&] {
    std::vector<std::string> out;
    std::string text = readText(log());
    for (std::size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
      out.push_back(text.substr(begin, end - begin));
    }
    return out;
  };
  for (int i = 0; i < 100 && lines().size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<std::string> logged = lines();
  ASSERT_EQ(logged.size(), 4u);
  std::sort(logged.begin(), logged.begin() + 2);
  const std::string prefix = "stdin-end=1 emit --event ";
  EXPECT_THAT(logged[0], ::testing::StartsWith(prefix + "FileOpen --tool neovim --session nvim-"));
  EXPECT_THAT(logged[1], ::testing::StartsWith(prefix + "SessionStart --tool neovim --session nvim-"));
  EXPECT_EQ(logged[2], "nvim-quit");
  EXPECT_THAT(logged[3], ::testing::StartsWith(prefix + "SessionEnd --tool neovim --session nvim-"));
}

// The real OpenCode (npm opencode-ai, installed by scripts/ai-clis.sh) in a
// headless session against the scripted chat-completions model: it loads
// the configuration and plugin that Install wrote and feeds the plugin its
// own events. Every model call of the session is reported once, with the
// counts the model sent for it.
class RealOpenCodeTest : public PluginsTest {
 protected:
  static void SetUpTestSuite() { openCodeBin_ = new fs::path(test::aiCliBinDir() / "opencode"); }
  static void TearDownTestSuite() { delete openCodeBin_; }
  static fs::path* openCodeBin_;
};
fs::path* RealOpenCodeTest::openCodeBin_ = nullptr;

TEST_F(RealOpenCodeTest, ReportsEveryModelCallOnce) {
  if (!fs::exists(*openCodeBin_))
    GTEST_SKIP() << *openCodeBin_ << " is not installed (run scripts/ai-clis.sh)";
  if (!test::nodeAvailable()) GTEST_SKIP() << "node not found";
  env_.set("XDG_CONFIG_HOME", (env_.home() / ".config").string());
  env_.unset("VEZE_KEYSTORE");
  ASSERT_TRUE(adapter("opencode").Install());
  // The installed plugin, starting the stub instead of this test binary.
  writeText(pluginFile(), plugins::openCodePluginSource(makeStub().string(), false));

  test::ScriptedModel model(env_.root());
  ASSERT_NE(model.port(), 0) << "scripted model did not start";
  fs::path project = env_.root() / "project";
  json provider = {{"npm", "@ai-sdk/openai-compatible"},
                   {"name", "Scripted"},
                   {"options", {{"baseURL", model.baseUrl() + "/v1"}, {"apiKey", "scripted"}}},
                   {"models", {{"scripted-model", {{"name", "Scripted model"}}}}}};
  writeText(project / "opencode.json", json{{"autoupdate", false},
                                            {"share", "disabled"},
                                            {"model", "scripted/scripted-model"},
                                            {"provider", {{"scripted", provider}}}}
                                           .dump());
  test::RunOptions options;
  options.workingDir = project;
  options.timeout = std::chrono::minutes(5);
  // OpenCode takes its project folder from PWD, which a shell would set.
  options.env = {{"PWD", project.string()},
                 {"XDG_DATA_HOME", (env_.root() / "data").string()},
                 {"XDG_CACHE_HOME", (env_.root() / "cache").string()},
                 {"XDG_STATE_HOME", (env_.root() / "state").string()},
                 {"OPENCODE_DISABLE_AUTOUPDATE", "1"},
                 {"OPENCODE_DISABLE_MODELS_FETCH", "1"},
                 {"OPENCODE_DISABLE_LSP_DOWNLOAD", "1"}};
  test::RunResult run = test::runProcess(
      {openCodeBin_->string(), "run", "--print-logs", "List the files in this folder, then say done."},
      options);
  if (run.exitCode != 0 && run.err.find("@ai-sdk/openai-compatible") != std::string::npos) {
    GTEST_SKIP() << "OpenCode could not fetch its provider package from npm: " << run.err.substr(0, 400);
  }
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // OpenCode also asks the model for the session's title, outside any
  // message: no event of the session shows that call.
  std::size_t titleCalls = 0;
  for (std::size_t at = 0; (at = run.err.find("message=stream ", at)) != std::string::npos; ++at) {
    titleCalls += run.err.substr(at, run.err.find('\n', at) - at).find("agent=title") != std::string::npos;
  }
  std::vector<json> calls = model.calls();
  ASSERT_GE(calls.size(), titleCalls + 2) << "the scripted model plans a tool call and an answer";
  const std::size_t expected = calls.size() - titleCalls;
  // The children are detached: wait, bounded, until each has logged.
  for (int i = 0; i < 100 && loggedRuns().size() < expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::set<std::string> sessions;
  std::set<std::int64_t> reportedInputs;
  for (const auto& logged : loggedRuns()) {
    ASSERT_EQ(logged.size(), 9u);
    sessions.insert(logged[6]);
    json payload = json::parse(logged[8]);
    SCOPED_TRACE(payload.dump());
    EXPECT_EQ(payload["model"], "scripted-model");
    EXPECT_EQ(payload["provider"], "scripted");
    // Each call's counts are its own: find the call by its fresh input.
    auto call = std::ranges::find_if(
        calls, [&](const json& usage) { return usage["input"] == payload["tokens_in"]; });
    ASSERT_NE(call, calls.end());
    EXPECT_EQ(payload["cache_tokens_read"], (*call)["cacheRead"]);
    EXPECT_EQ(payload["thinking_tokens"], (*call)["reasoning"]);
    // OpenCode counts reasoning apart from the rest of the output.
    EXPECT_EQ(payload["tokens_out"].get<std::int64_t>() + payload["thinking_tokens"].get<std::int64_t>(),
              (*call)["output"]);
    reportedInputs.insert((*call)["input"].get<std::int64_t>());
  }
  EXPECT_EQ(loggedRuns().size(), expected) << readText(log());
  EXPECT_EQ(reportedInputs.size(), expected) << "a call reported twice";
  EXPECT_EQ(sessions.size(), 1u);
}
}  // namespace
}  // namespace veze::adapters
