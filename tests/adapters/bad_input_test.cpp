// Every writer of another tool's JSON file, fed the settings files users
// really have, must fail with the parser's message and leave the file
// byte for byte as it was.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "adapters/jsonutil/jsonutil.h"
#include "adapters/registry.h"
#include "file_util.h"
#include "temp_env.h"

namespace veze::adapters {
namespace {

using test::readText;
using test::writeText;

// One table row: an operation that rewrites a JSON file, the file to prepare for it, and the text
// expected in front of each kind of error. The two prefixes are separate because a writer may
// label parse errors but pass write errors on unlabelled, as the claude-code rows expect.
struct Writer {
  std::string name;
  std::filesystem::path file;  // relative to home
  std::function<Status(const std::filesystem::path& file)> run;
  std::string parsePrefix;       // what the writer puts before the parser's message
  std::string writePrefix = "";  // and before a write's error
};

// Wraps an Adapter member function as a Writer's run. The path argument goes unused because the
// adapter finds its file by itself, so the row's file must name the one it really touches;
// otherwise the test would prepare a file that nobody reads.
std::function<Status(const std::filesystem::path&)> adapterOperation(std::string id,
                                                                     Status (Adapter::*operation)() const) {
  // The id is captured by value because the returned function outlives this call. The adapter is
  // looked up at each run, when the test's temporary environment is in place.
  return [id, operation](const std::filesystem::path&) -> Status {
    auto adapter = Get(id);
    if (!adapter) return fail(adapter.error());
    // The first star opens the Result and the second reaches the adapter itself; the parentheses
    // are needed because .* binds less tightly than the call.
    return ((**adapter).*operation)();
  };
}

const std::vector<Writer>& writers() {
  // copilot has rows for two files. Each run prepares just one of them, so the expected error
  // shows which file stopped the operation.
  static const std::vector<Writer> all = {
      {"MergeAt", "loose.json",
       [](const std::filesystem::path& file) {
         return jsonutil::MergeAt(file, "mcpServers.veze", {{"command", "npx"}});
       },
       ""},
      {"RemoveAt", "loose.json",
       [](const std::filesystem::path& file) { return jsonutil::RemoveAt(file, "mcpServers.veze"); }, ""},
      {"claude-code Install", ".claude/settings.json", adapterOperation("claude-code", &Adapter::Install),
       "settings.json parse: "},
      {"claude-code Uninstall", ".claude/settings.json", adapterOperation("claude-code", &Adapter::Uninstall),
       "settings.json parse: "},
      {"copilot Install (MCP)", ".config/github-copilot/mcp.json",
       adapterOperation("copilot", &Adapter::Install), "copilot mcp: ", "copilot mcp: "},
      {"copilot Uninstall (MCP)", ".config/github-copilot/mcp.json",
       adapterOperation("copilot", &Adapter::Uninstall), "copilot mcp: ", "copilot mcp: "},
      {"copilot Install (hooks)", ".config/github-copilot/settings.json",
       adapterOperation("copilot", &Adapter::Install), "settings.json parse: "},
      {"copilot Uninstall (hooks)", ".config/github-copilot/settings.json",
       adapterOperation("copilot", &Adapter::Uninstall), "settings.json parse: "},
      {"cursor Install", ".cursor/mcp.json", adapterOperation("cursor", &Adapter::Install), ""},
      {"amp Uninstall", ".config/amp/settings.json", adapterOperation("amp", &Adapter::Uninstall), ""},
  };
  return all;
}

// Content that a writer must refuse, with the exact message the parser gives for it; the row's
// parsePrefix is put in front when comparing.
struct BadFile {
  std::string name;
  std::string content;
  std::string parserMessage;
};

// The first three and the last are syntax errors, while the array and the string are valid JSON of
// the wrong type and so get another message. After the trailing comma the parser wants a key, so
// it names the closing brace, not the comma. For the byte-order mark it reports the first byte
// alone as a character: 0xEF is taken as U+00EF, which is C3 AF in UTF-8.
const std::vector<BadFile> kBadFiles = {
    {"line comment", "{\n  // mine\n  \"mcpServers\": {}\n}",
     "invalid character '/' looking for beginning of object key string"},
    {"trailing comma", "{\"mcpServers\": {\"veze\": {}},}",
     "invalid character '}' looking for beginning of object key string"},
    {"byte-order mark", "\xEF\xBB\xBF{\"mcpServers\": {\"veze\": {}}}",
     "invalid character '\xC3\xAF' looking for beginning of value"},
    {"top-level array", "[{\"mcpServers\": {}}]",
     "json: cannot unmarshal array into Go value of type map[string]interface {}"},
    {"top-level string", "\"settings\"",
     "json: cannot unmarshal string into Go value of type map[string]interface {}"},
    {"cut short", "{\"mcpServers\": {\"veze\": ", "unexpected end of JSON input"},
};

TEST(BadInputTest, EveryWriterRefusesUnparsableFilesAndLeavesThemAlone) {
  for (const Writer& writer : writers()) {
    for (const BadFile& bad : kBadFiles) {
      SCOPED_TRACE(writer.name + " / " + bad.name);
      // A new environment for each pair, so no file left by one combination can affect the next.
      test::TempEnv env;
      const auto file = env.home() / writer.file;
      writeText(file, bad.content);
      auto result = writer.run(file);
      // Fatal, unlike the checks after it, because error() has a meaning only when the operation
      // failed.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), writer.parsePrefix + bad.parserMessage);
      // Compared as raw text, so even a harmless reformatting of the user's file would fail the
      // test.
      EXPECT_EQ(readText(file), bad.content);
    }
  }
}

TEST(BadInputTest, EveryWriterRefusesReadOnlyFilesAndLeavesThemAlone) {
  // Valid content holding every entry, so each writer has something to do.
  const std::string content =
      R"({"hooks": {"Stop": [{"_veze_managed": true}]}, "mcpServers": {"veze": {}}, "servers": {"veze": {}},)"
      R"( "amp": {"mcpServers": {"veze": {}}}})";
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.name);
    test::TempEnv env;
    const auto file = env.home() / writer.file;
    writeText(file, content);
    // Replaces the whole mode: read for owner, group and others is 0400 + 0040 + 0004 = 0444, the
    // value checked at the end.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    auto result = writer.run(file);
    ASSERT_FALSE(result);
    // The content parses, so the failure has to come from opening the file, and the message must
    // name its full path.
    EXPECT_EQ(result.error().message(), writer.writePrefix + "open " + file.string() + ": permission denied");
    EXPECT_EQ(readText(file), content);
    // An unchanged mode shows that the writer neither lifted the protection nor put a new file
    // with other permissions in its place.
    EXPECT_EQ(test::modeOf(file), 0444u);
  }
}

}  // namespace
}  // namespace veze::adapters
