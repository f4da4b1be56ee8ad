/*
 * Checks how one JSON document from a hook's standard input becomes a HookStdin, whichever of two
 * key layouts it uses. The same fields may arrive in snake_case or camelCase, and decodeHookStdin
 * merges both, with snake_case taking precedence. It reports no error: unusable input yields a
 * HookStdin with nothing filled in. The table compares whole structs, so a field filled by mistake
 * fails a case too. Separate tests cover number types, very large input and sample documents from
 * Claude Code and Copilot.
 */
#include "hooks/hook_input.h"

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace veze::hooks {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it stays outside
// the unnamed namespace below. An absent tool object prints as <absent> and an empty one as {},
// because the decoder keeps the two apart.
void PrintTo(const HookStdin& in, std::ostream* os) {
  auto object = [](const std::optional<nlohmann::json>& v) {
    return v ? v->dump() : std::string("<absent>");
  };
  *os << "{session=" << in.sessionId << " event=" << in.hookEventName << " tool=" << in.toolName
      << " input=" << object(in.toolInput) << " response=" << object(in.toolResponse)
      << " transcript=" << in.transcriptPath << " prompt=" << in.prompt << " cwd=" << in.cwd
      << " ctx=" << in.contextWindowCurrent << "/" << in.contextWindowMax << "}";
}

namespace {

using nlohmann::json;

// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
// Fields not set in want are expected to keep their defaults.
struct Case {
  const char* name;
  std::string input;
  HookStdin want;
};

HookStdin session(std::string id) { return HookStdin{.sessionId = std::move(id)}; }

// A document whose innermost array sits at the given nesting depth.
std::string nestedTo(int depth) {
  // The outer object and tool_input take up two levels, and arrays supply the rest: nestedTo(1000)
  // writes 998 opening brackets. depth must be at least 2, since a negative count would turn into
  // a huge string length.
  return R"({"session_id":"s1","tool_input":{"a":)" + std::string(depth - 2, '[') +
         std::string(depth - 2, ']') + "}}";
}

class DecodeHookStdinTest : public testing::TestWithParam<Case> {};

TEST_P(DecodeHookStdinTest, MergesLayouts) { EXPECT_EQ(decodeHookStdin(GetParam().input), GetParam().want); }

// A snake_case string or integer gives way to camelCase when it is empty or 0, so 0 against 5000
// yields 5000 while 9 against 7 stays 9. For tool objects presence decides: {} wins over the
// camelCase one, null does not. A type error is contained differently in each layout: in
// snake_case it empties one field, in camelCase it discards the whole layout. Keys match in any
// letter case, but an exact match beats a folded one wherever it stands. Past the nesting limit
// everything is dropped, even a session_id read earlier.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeHookStdinTest,
    testing::Values(
        Case{"SnakeCase",
             R"({"session_id":"s1","hook_event_name":"Stop"})",
             {.sessionId = "s1", .hookEventName = "Stop"}},
        Case{"CamelCaseWithHookType",
             R"({"sessionId":"s2","hookType":"postToolUse","toolName":"edit"})",
             {.sessionId = "s2", .hookEventName = "postToolUse", .toolName = "edit"}},
        Case{"SnakeWinsOverCamel", R"({"sessionId":"s2","session_id":"s1"})", session("s1")},
        Case{"EmptySnakeStringTakesCamel", R"({"session_id":"","sessionId":"s2"})", session("s2")},
        Case{"EventOrder",
             R"({"hookType":"B","hookEventName":"A","hook_event_name":"X"})",
             {.hookEventName = "X"}},
        Case{
            "HookEventNameBeforeHookType", R"({"hookType":"B","hookEventName":"A"})", {.hookEventName = "A"}},
        Case{"EmptyHookEventNameFallsBack", R"({"hookEventName":"","hookType":"B"})", {.hookEventName = "B"}},
        Case{
            "ZeroSnakeIntegerTakesCamel",
            R"({"context_window_current":0,"contextWindowCurrent":5000,"context_window_max":9,"contextWindowMax":7})",
            {.contextWindowCurrent = 5000, .contextWindowMax = 9}},
        Case{"EmptySnakeObjectIsPresent",
             R"({"tool_input":{},"toolInput":{"a":"b"}})",
             {.toolInput = json::object()}},
        Case{"NullSnakeObjectIsAbsent",
             R"({"tool_input":null,"toolInput":{"a":"b"}})",
             {.toolInput = json{{"a", "b"}}}},
        Case{"CamelTypeErrorDiscardsCamel", R"({"session_id":"s1","toolInput":"{}","toolName":"edit"})",
             session("s1")},
        Case{"CamelIntegerAsFloatDiscardsCamel", R"({"sessionId":"s2","contextWindowMax":5.5})", {}},
        // "prompt" and "cwd" belong to both layouts: a bad value there fails
        // the camelCase decoding as well.
        Case{"SharedKeyTypeErrorDiscardsCamel", R"({"prompt":5,"sessionId":"s2","cwd":"/w"})", {.cwd = "/w"}},
        // A wrong type in the snake_case layout only empties that field.
        Case{"SnakeTypeErrorKeepsOthers",
             R"({"session_id":5,"hook_event_name":"Stop","sessionId":"s2"})",
             {.sessionId = "s2", .hookEventName = "Stop"}},
        Case{"SnakeObjectOfWrongType",
             R"({"tool_input":[1],"tool_response":"ok","tool_name":"Bash"})",
             {.toolName = "Bash"}},
        Case{"SnakeIntegerOfWrongType", R"({"context_window_current":"5000","context_window_max":1e3})", {}},
        Case{"KeysIgnoreCase",
             R"({"SessionId":"s3","HOOK_EVENT_NAME":"Stop","Tool_Input":{"k":"v"}})",
             {.sessionId = "s3", .hookEventName = "Stop", .toolInput = json{{"k", "v"}}}},
        Case{"ExactKeyWinsBeforeFolded", R"({"session_id":"exact","Session_ID":"folded"})", session("exact")},
        Case{"ExactKeyWinsAfterFolded", R"({"Session_ID":"folded","session_id":"exact"})", session("exact")},
        // Folding ignores case, not underscores: "session_id" is no camelCase
        // key, so its bad value does not fail that layout.
        Case{"UnderscoreIsNotFolded", R"({"session_id":5,"hookType":"Stop"})", {.hookEventName = "Stop"}},
        Case{"InvalidUtf8IsReplaced",
             "{\"session_id\":\"a\xff\",\"cwd\":\"/w\"}",
             {.sessionId = "a\xEF\xBF\xBD", .cwd = "/w"}},
        Case{"NotJson", "hook_event_name=Stop", {}}, Case{"Empty", "", {}},
        Case{"TruncatedDocument", R"({"session_id":"s1","cwd":)", {}}, Case{"NotAnObject", R"(["s1"])", {}},
        Case{"Null", "null", {}},
        Case{"NestedDeep",
             nestedTo(1000),
             {.sessionId = "s1", .toolInput = json::parse(nestedTo(1000))["tool_input"]}},
        Case{"NestedPastTheLimit", nestedTo(10001), {}},
        Case{"NestedFarPastTheLimit", nestedTo(1000000), {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(DecodeHookStdin, ToolObjectsKeepEveryValueWithNumbersAsDoubles) {
  // The two objects come from different layouts on purpose, which shows that the number conversion
  // applies to both.
  const auto got = decodeHookStdin(
      R"({"tool_input":{"n":3,"big":18446744073709551615,"s":"x","b":false,"z":null,"a":[1,{"m":-2}]},
          "toolResponse":{"code":0}})");
  ASSERT_TRUE(got.toolInput && got.toolResponse);
  const json& in = *got.toolInput;
  // The type is checked separately because nlohmann::json treats an integer 3 and a float 3.0 as
  // equal, so the value comparison alone would not notice a number kept as an integer.
  EXPECT_TRUE(in["n"].is_number_float());
  EXPECT_EQ(in["n"], 3.0);
  // This is the largest unsigned 64-bit integer. A double cannot hold it exactly, so the test asks
  // for the type and not for the value.
  EXPECT_TRUE(in["big"].is_number_float());
  EXPECT_TRUE(in["a"][0].is_number_float());
  // Conversion reaches numbers at any depth, here inside an object within an array.
  EXPECT_TRUE(in["a"][1]["m"].is_number_float());
  EXPECT_EQ(in["s"], "x");
  EXPECT_EQ(in["b"], false);
  EXPECT_TRUE(in["z"].is_null());
  EXPECT_TRUE((*got.toolResponse)["code"].is_number_float());
}

TEST(DecodeHookStdin, HugeToolInput) {
  // 20 << 20 is 20971520 bytes, or 20 MiB, in a single string value.
  const std::string content(20 << 20, 'x');
  const auto got = decodeHookStdin(R"({"session_id":"s1","tool_input":{"content":")" + content + R"("}})");
  EXPECT_EQ(got.sessionId, "s1");
  ASSERT_TRUE(got.toolInput);
  // get_ref reads the string in place instead of copying it, and comparing sizes keeps a failure
  // message from printing megabytes of text.
  EXPECT_EQ((*got.toolInput)["content"].get_ref<const std::string&>().size(), content.size());
}

std::string readSample(const std::string& name) {
  // Binary mode keeps line endings as they are on disk. A file that cannot be opened gives empty
  // text, which decodes to an empty HookStdin, so the comparison in the calling test fails and
  // reveals it.
  std::ifstream file(std::string(VEZE_SOURCE_DIR) + "/tests/hooks/testdata/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(DecodeHookStdin, ClaudeCodeDocuments) {
  const std::string transcript =
      "/home/dev/.claude/projects/-home-dev-projects-acme-api/9c2f1e6a-4b7d-4e3a-8f21-5d0c7a9b3e14.jsonl";
  // The comparison covers the whole struct: tool arguments and tool response keep their own inner
  // key names, such as file_path and filePath, since the merging of layouts applies to the top
  // level only.
  const auto post = decodeHookStdin(readSample("claude-code-PostToolUse.json"));
  EXPECT_EQ(post,
            (HookStdin{
                .sessionId = "9c2f1e6a-4b7d-4e3a-8f21-5d0c7a9b3e14",
                .hookEventName = "PostToolUse",
                .toolName = "Write",
                .toolInput = json{{"file_path", "/home/dev/projects/acme-api/src/validation/order.ts"},
                                  {"content", "export function validateOrder(o: unknown) {\n  // ...\n}\n"}},
                .toolResponse = json{{"filePath", "/home/dev/projects/acme-api/src/validation/order.ts"},
                                     {"success", true}},
                .transcriptPath = transcript,
                .cwd = "/home/dev/projects/acme-api",
            }));

  // A prompt event involves no tool, so toolName stays empty and both tool objects must be absent,
  // not empty.
  const auto prompt = decodeHookStdin(readSample("claude-code-UserPromptSubmit.json"));
  EXPECT_EQ(prompt, (HookStdin{
                        .sessionId = "9c2f1e6a-4b7d-4e3a-8f21-5d0c7a9b3e14",
                        .hookEventName = "UserPromptSubmit",
                        .transcriptPath = transcript,
                        .prompt = "Add input validation to POST /orders and a test for it",
                        .cwd = "/home/dev/projects/acme-api",
                    }));
}

TEST(DecodeHookStdin, CopilotDocuments) {
  // Copilot's own names for the call ("toolArgs", "toolResult") are not ours.
  EXPECT_EQ(decodeHookStdin(readSample("copilot-postToolUse.json")),
            (HookStdin{.sessionId = "6d1e8b2c-3f4a-4c9d-b7e1-0a2f5c8d9e31",
                       .toolName = "bash",
                       .cwd = "/home/dev/projects/acme-api"}));
  // No event name is expected from this document or the one above, so code that needs the event
  // cannot rely on hookEventName being filled for such input.
  EXPECT_EQ(
      decodeHookStdin(readSample("copilot-agentStop.json")),
      (HookStdin{.sessionId = "6d1e8b2c-3f4a-4c9d-b7e1-0a2f5c8d9e31",
                 .transcriptPath = "/home/dev/.copilot/session-state/6d1e8b2c-3f4a-4c9d-b7e1-0a2f5c8d9e31/"
                                   "events.jsonl",
                 .cwd = "/home/dev/projects/acme-api"}));
  // In this format the document does supply the event name and the tool arguments under keys the
  // decoder knows, so both are filled.
  EXPECT_EQ(
      decodeHookStdin(readSample("copilot-PreToolUse-vscode-format.json")),
      (HookStdin{.sessionId = "6d1e8b2c-3f4a-4c9d-b7e1-0a2f5c8d9e31",
                 .hookEventName = "PreToolUse",
                 .toolName = "Bash",
                 .toolInput = json{{"command", "rm -rf dist"}, {"description", "Clean build directory"}},
                 .cwd = "/home/dev/projects/acme-api"}));
}

}  // namespace
}  // namespace veze::hooks
