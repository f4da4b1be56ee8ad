/*
 * Runs the Claude Code adapter against a temporary home and checks what Install, Verify and
 * Uninstall do to .claude/settings.json. Tests seed that file where needed, call the adapter, then
 * compare the raw bytes where layout matters or the parsed JSON where only content does. State
 * passes between adapter calls through the settings file, while the fixture's string stream
 * collects the warnings. The `_veze_managed` marker runs through the cases, since it separates the
 * adapter's own entries from the user's.
 */
#include "adapters/claudecode/claude_code_adapter.h"

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "adapters/hook_command.h"
#include "file_util.h"
#include "temp_env.h"

namespace veze::adapters::claudecode {
namespace {

using test::readText;
using test::writeText;
using Json = nlohmann::json;

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// matched again. Doubling backslashes depends on this: rescanning from `at` would find the new
// backslash and loop forever. `from` must not be empty, because an empty pattern matches at every
// position.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Gives one event's hook array, indented for its depth inside the full document. BIN stays in the
// text as a placeholder, and the caller fills it in once for the whole expected file.
std::string eventGroup(std::string_view event) {
  return replaceAll(
      "[\n"
      "      {\n"
      "        \"_veze_managed\": true,\n"
      "        \"hooks\": [\n"
      "          {\n"
      "            \"command\": \"BIN emit --event EVENT --tool claude-code\",\n"
      "            \"timeout\": 15,\n"
      "            \"type\": \"command\"\n"
      "          }\n"
      "        ],\n"
      "        \"matcher\": \"\"\n"
      "      }\n"
      "    ]",
      "EVENT", event);
}

class ClaudeCodeTest : public ::testing::Test {
 protected:
  std::filesystem::path settings() const { return env_.home() / ".claude" / "settings.json"; }
  Json document() const { return Json::parse(readText(settings())); }
  // Builds a new adapter on each call, so a second install learns about the first from the files
  // alone.
  Status install() { return ClaudeCodeAdapter(warnings_).Install(); }

  test::TempEnv env_;
  std::ostringstream warnings_;
};

TEST_F(ClaudeCodeTest, InstallOnFreshHomeWritesSevenEventsAndStatusLine) {
  ASSERT_TRUE(install());
  // Shared opening of the SessionEnd and Stop arrays. It stops right after the first hook's
  // closing brace, so SessionEnd can append a comma and a second hook while Stop closes the list
  // at once.
  const std::string telemetryGroup =
      "[\n"
      "      {\n"
      "        \"_veze_managed\": true,\n"
      "        \"hooks\": [\n"
      "          {\n"
      "            \"command\": \"BIN emit --telemetry --tool claude-code\",\n"
      "            \"timeout\": 15,\n"
      "            \"type\": \"command\"\n"
      "          }";
  const std::string sessionEnd =
      telemetryGroup +
      ",\n"
      "          {\n"
      "            \"command\": \"BIN emit --event SessionEnd --tool claude-code\",\n"
      "            \"timeout\": 15,\n"
      "            \"type\": \"command\"\n"
      "          }\n"
      "        ],\n"
      "        \"matcher\": \"\"\n"
      "      }\n"
      "    ]";
  const std::string stop = telemetryGroup +
                           "\n"
                           "        ],\n"
                           "        \"matcher\": \"\"\n"
                           "      }\n"
                           "    ]";
  // Keys stand in alphabetical order at every level and there is no final newline; the byte
  // comparison below fails if either changes.
  const std::string expected =
      "{\n  \"hooks\": {\n    \"PostToolUse\": " + eventGroup("PostToolUse") +
      ",\n    \"PreCompact\": " + eventGroup("PreCompact") +
      ",\n    \"PreToolUse\": " + eventGroup("PreToolUse") + ",\n    \"SessionEnd\": " + sessionEnd +
      ",\n    \"SessionStart\": " + eventGroup("SessionStart") + ",\n    \"Stop\": " + stop +
      ",\n    \"UserPromptSubmit\": " + eventGroup("UserPromptSubmit") +
      "\n  },\n"
      "  \"statusLine\": {\n"
      "    \"_veze_managed\": true,\n"
      "    \"command\": \"veze status --inline\",\n"
      "    \"padding\": 0,\n"
      "    \"type\": \"command\"\n"
      "  }\n"
      "}";
  // The path sits in JSON strings: a Windows path's backslashes come doubled.
  EXPECT_EQ(readText(settings()), replaceAll(expected, "BIN", replaceAll(vezeBin(), "\\", "\\\\")));
#ifndef _WIN32
  EXPECT_EQ(test::modeOf(settings()), 0644u);
#endif
  // There was no earlier settings file, so there is nothing to back up.
  EXPECT_FALSE(std::filesystem::exists(settings().string() + ".veze.bak"));
  EXPECT_TRUE(ClaudeCodeAdapter(warnings_).Verify());
  EXPECT_EQ(warnings_.str(), "");
}

TEST_F(ClaudeCodeTest, ReinstallKeepsUserGroupsInOrderBeforeOneManagedGroup) {
  // The four PreToolUse elements probe what counts as managed. Only the group whose marker is the
  // boolean true gets replaced; the one marked "yes" and the bare string are treated as the
  // user's. Three elements therefore survive in their order and one new managed group follows,
  // which gives the size of 4 checked below.
  writeText(settings(), R"j({
    "permissions": {"allow": ["Bash(ls)"]},
    "hooks": {
      "PreToolUse": [
        {"matcher": "Bash", "hooks": [{"type": "command", "command": "mine-1"}]},
        {"matcher": "", "_veze_managed": true, "hooks": []},
        {"matcher": "Edit", "hooks": [{"type": "command", "command": "mine-2"}], "_veze_managed": "yes"},
        "odd element"
      ],
      "Notification": [{"matcher": "", "hooks": []}]
    }
  })j");
  const std::string original = readText(settings());
  ASSERT_TRUE(install());
  EXPECT_EQ(readText(settings().string() + ".veze.bak"), original);
  const std::string first = readText(settings());
  ASSERT_TRUE(install());
  EXPECT_EQ(readText(settings()), first);
  // Each install overwrites the backup with the bytes it found, so after two installs the user's
  // original text is no longer in it.
  EXPECT_EQ(readText(settings().string() + ".veze.bak"), first);

  Json doc = document();
  const Json& pre = doc["hooks"]["PreToolUse"];
  ASSERT_EQ(pre.size(), 4u);
  EXPECT_EQ(pre[0]["hooks"][0]["command"], "mine-1");
  EXPECT_EQ(pre[1]["_veze_managed"], "yes");
  EXPECT_EQ(pre[2], "odd element");
  EXPECT_EQ(pre[3]["_veze_managed"], true);
  EXPECT_EQ(doc["hooks"]["Notification"], Json::parse(R"([{"matcher": "", "hooks": []}])"));
  EXPECT_EQ(doc["permissions"]["allow"][0], "Bash(ls)");
}

TEST_F(ClaudeCodeTest, HooksOfAnotherKindAreReplacedByTheManagedEvents) {
  // An array under "hooks" cannot hold event names, so it is discarded, while the unrelated
  // "other" key has to survive.
  writeText(settings(), R"({"hooks": [1, 2], "other": true})");
  ASSERT_TRUE(install());
  Json doc = document();
  ASSERT_TRUE(doc["hooks"].is_object());
  EXPECT_EQ(doc["hooks"].size(), 7u);
  EXPECT_EQ(doc["other"], true);
}

TEST_F(ClaudeCodeTest, StatusLineRules) {
  const std::string warning =
      "warning: a custom statusLine is already configured in ~/.claude/settings.json\n"
      "  VEZE hooks are active, but the VEZE status indicator was not installed.\n"
      "  To show VEZE status: set statusLine.type=\"command\" and\n"
      "  statusLine.command=\"veze status --inline\" in ~/.claude/settings.json\n";
  const Json own = {
      {"_veze_managed", true}, {"command", "veze status --inline"}, {"padding", 0}, {"type", "command"}};
  struct Case {
    std::string name;
    std::string statusLine;  // JSON, or "" for none
    Json expected;
    bool warns;
  };
  // An absent, null or non-object statusLine is filled in silently. An object without the marker
  // is kept and triggers the warning. A marker of true refreshes type and command but leaves
  // padding, so 3 stays 3 and does not become the default 0. A marker of false keeps the object as
  // it is, without a warning.
  const std::vector<Case> cases = {
      {"absent", "", own, false},
      {"null", "null", own, false},
      {"not an object", "\"text\"", own, false},
      {"user's own",
       R"({"type": "command", "command": "my-line"})",
       {{"type", "command"}, {"command", "my-line"}},
       true},
      {"managed, stale",
       R"({"_veze_managed": true, "type": "x", "command": "old", "padding": 3})",
       {{"_veze_managed", true}, {"type", "command"}, {"command", "veze status --inline"}, {"padding", 3}},
       false},
      {"mark not true",
       R"({"_veze_managed": false, "command": "mine"})",
       {{"_veze_managed", false}, {"command", "mine"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream is shared by all cases, so text left by the "user's own" case would otherwise
    // fail the ones after it.
    warnings_.str("");
    writeText(settings(), c.statusLine.empty() ? "{}" : "{\"statusLine\": " + c.statusLine + "}");
    ASSERT_TRUE(install());
    EXPECT_EQ(document()["statusLine"], c.expected);
    EXPECT_EQ(warnings_.str(), c.warns ? warning : "");
  }
}

TEST_F(ClaudeCodeTest, VerifyNeedsEveryEventsManagedGroup) {
  ClaudeCodeAdapter adapter(warnings_);
  EXPECT_TRUE(adapter.Verify().error().is(ErrorKind::kNotVerified));
  ASSERT_TRUE(install());
  for (std::string_view event : {"PreToolUse", "PostToolUse", "UserPromptSubmit", "SessionStart",
                                 "SessionEnd", "PreCompact", "Stop"}) {
    SCOPED_TRACE(event);
    // Repairs the event broken in the previous round. The group unmarked there now counts as the
    // user's and stays at index 0, with a new managed group behind it. The events not yet visited
    // still have their managed group at index 0, so the edit below breaks exactly one event.
    ASSERT_TRUE(install());
    Json doc = document();
    doc["hooks"][std::string(event)][0]["_veze_managed"] = false;
    writeText(settings(), doc.dump());
    auto verified = adapter.Verify();
    ASSERT_FALSE(verified);
    EXPECT_TRUE(verified.error().is(ErrorKind::kNotVerified));
    EXPECT_EQ(verified.error().message(), "adapter not verified");
  }
  // Malformed JSON is reported with the parser's own message, not as the plain "adapter not
  // verified".
  writeText(settings(), "{oops");
  EXPECT_EQ(adapter.Verify().error().message(),
            "settings.json parse: invalid character 'o' looking for beginning of object key string");
}

TEST_F(ClaudeCodeTest, UninstallRemovesOnlyOwnEntriesAndThePluginFolder) {
  ASSERT_TRUE(install());
  const auto plugin = env_.home() / ".claude/plugins/external/veze";
  writeText(plugin / "x.json", "{}");
  ASSERT_TRUE(ClaudeCodeAdapter(warnings_).Uninstall());
  // Once the adapter's entries are gone, the emptied "hooks" object goes too, but the file itself
  // stays as an empty document.
  EXPECT_EQ(readText(settings()), "{}");
  EXPECT_FALSE(std::filesystem::exists(plugin));

  // Stop mixes a managed group with a user's, so its array shrinks to one element. PreToolUse held
  // nothing but a managed group, so its key disappears. The unmarked statusLine is left alone.
  writeText(
      settings(),
      R"({"hooks": {"Stop": [{"_veze_managed": true}, {"mine": 1}], "PreToolUse": [{"_veze_managed": true}]},
                           "statusLine": {"command": "mine"}})");
  ASSERT_TRUE(ClaudeCodeAdapter(warnings_).Uninstall());
  EXPECT_EQ(document(),
            Json::parse(R"({"hooks": {"Stop": [{"mine": 1}]}, "statusLine": {"command": "mine"}})"));
}

TEST_F(ClaudeCodeTest, UninstallWithoutFileWritesNothing) {
  ASSERT_TRUE(ClaudeCodeAdapter(warnings_).Uninstall());
  EXPECT_FALSE(std::filesystem::exists(env_.home() / ".claude"));
}

}  // namespace
}  // namespace veze::adapters::claudecode
