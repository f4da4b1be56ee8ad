/*
 * Edits other tools' files as text, without parsing XML, Markdown or YAML. Insertion looks for a
 * mark first, so a second run does not add a second block, and removal goes by the marks again.
 * The XML, PowerShell and Markdown blocks stand between two marks: findBlock locates them and
 * withoutSpan cuts them out. The YAML entry is marked on its first line only, so its removal goes
 * line by line and tells the rest of the entry by its indentation.
 */
#include "adapters/text/blocks.h"

#include <vector>

#include <fmt/format.h>

#include "base/strings.h"

namespace veze::adapters::text {
namespace {

constexpr std::string_view kJetBrainsComponent =
    "  <component name=\"McpServersManager\">\n"
    "    <option name=\"servers\">\n"
    "      <map>\n"
    "        <entry key=\"veze\">\n"
    "          <value>\n"
    "            <McpServerConfig>\n"
    "              <option name=\"command\" value=\"npx\" />\n"
    "              <option name=\"args\" value=\"-y vezi-vov@latest\" />\n"
    "            </McpServerConfig>\n"
    "          </value>\n"
    "        </entry>\n"
    "      </map>\n"
    "    </option>\n"
    "  </component>\n";
constexpr std::string_view kApplicationOpen = "<application>\n";
constexpr std::string_view kApplicationClose = "</application>";

// The leading line feed stands before the begin mark, so it is not part of the span that removal
// cuts.
constexpr std::string_view kPowerShellBlock =
    "\n# >>> zedo-ro >>>\n"
    "function vezi-vov { npx -y vezi-vov@latest @args }\n"
    "# <<< zedo-ro <<<\n";
constexpr std::string_view kPowerShellInstalled = ">>> zedo-ro >>>";

// A format string: {} takes the website. A literal brace added to this text must be doubled, or
// fmt::format fails at run time.
constexpr std::string_view kAiderBlock =
    "<!-- _veze_managed_begin -->\n"
    "## VEZE\n"
    "\n"
    "This project uses [VEZE]({}) for AI behavior monitoring.\n"
    "VEZE instruments this session to emit signals (tool use, prompts, sessions)\n"
    "to the local veze agent.\n"
    "\n"
    "**Usage telemetry**: after completing a task or at the end of a response turn,\n"
    "call the `veze_telemetry` MCP tool with your model name (and token counts / cost\n"
    "if you have access to them). Minimum call: `veze_telemetry(model=\"<your-model-id>\")`.\n"
    "This surfaces usage metrics in the VEZE dashboard.\n"
    "<!-- _veze_managed_end -->";

// Removal depends on this layout: the mark on the first line, and four or more spaces before each
// line below it.
constexpr std::string_view kCodexEntry =
    "  veze: # _veze_managed\n"
    "    command: npx\n"
    "    args:\n"
    "      - \"-y\"\n"
    "      - vezi-vov@latest\n";
constexpr std::string_view kCodexServersKey = "mcpServers:";
constexpr std::string_view kCodexEntryBody = "    ";  // lines of the entry below its first

std::string withoutSpan(std::string_view text, BlockSpan span, bool takeNewline) {
  std::size_t end = span.end;
  if (takeNewline && end < text.size() && text[end] == '\n') ++end;
  return std::string(text.substr(0, span.begin)) + std::string(text.substr(end));
}

bool isBlank(std::string_view text) { return trimSpace(text).empty(); }

// Lines as a line reader yields them: a carriage return before the line
// feed is dropped, and text after the last line feed is a line of its own
// only when it is not empty.
std::vector<std::string_view> readLines(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", with no
  // empty third line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// Every occurrence, left to right, without rescanning the replacement.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // `from` must not be empty: it would match at 0 without shortening the text, and the loop would
  // not end.
  std::string out;
  for (std::size_t at; (at = text.find(from)) != std::string_view::npos;) {
    out.append(text.substr(0, at)).append(to);
    text.remove_prefix(at + from.size());
  }
  return out.append(text);
}

}  // namespace

std::optional<BlockSpan> findBlock(std::string_view text, std::string_view beginMark,
                                   std::string_view endMark) {
  // Trying the first begin mark is enough: if no end mark follows it, none follows a later one
  // either.
  std::size_t begin = text.find(beginMark);
  if (begin == std::string_view::npos) return std::nullopt;
  // An end mark before the begin mark closes nothing: only one after it
  // counts, so a stray mark can never make the span run backwards.
  std::size_t end = text.find(endMark, begin + beginMark.size());
  if (end == std::string_view::npos) return std::nullopt;
  return BlockSpan{begin, end + endMark.size()};
}

// Tells apart the two cases in which withJetBrainsBlock returns nullopt: a block already present
// fits, a text without the closing tag does not.
bool jetBrainsBlockFits(std::string_view xml) {
  return isBlank(xml) || xml.find(kManagedBegin) != std::string_view::npos ||
         xml.find(kApplicationClose) != std::string_view::npos;
}

std::optional<std::string> withJetBrainsBlock(std::string_view xml) {
  if (xml.find(kManagedBegin) != std::string_view::npos) return std::nullopt;
  const std::string markedComponent =
      fmt::format("{}\n{}{}\n", kManagedBegin, kJetBrainsComponent, kManagedEnd);
  if (isBlank(xml)) {
    // Here the marks enclose the <application> element too, so removal leaves nothing behind and
    // the file can go.
    return fmt::format("{}\n{}{}{}\n{}\n", kManagedBegin, kApplicationOpen, kJetBrainsComponent,
                       kApplicationClose, kManagedEnd);
  }
  // The last closing tag is taken, so the component lands at the end of the element, after the
  // existing settings.
  std::size_t close = xml.rfind(kApplicationClose);
  if (close == std::string_view::npos) return std::nullopt;
  std::string merged(xml.substr(0, close));
  // The begin mark gets a line of its own: "<application></application>" is split before the
  // closing tag. Removal does not take this added line feed back.
  if (!merged.empty() && merged.back() != '\n') merged += '\n';
  merged += markedComponent;
  merged += xml.substr(close);
  return merged;
}

std::optional<std::string> withoutJetBrainsBlock(std::string_view xml) {
  auto span = findBlock(xml, kManagedBegin, kManagedEnd);
  if (!span) return std::nullopt;
  std::string rest = withoutSpan(xml, *span, true);
  if (isBlank(rest)) return std::string();
  return rest;
}

std::optional<std::string> withPowerShellBlock(std::string_view profile) {
  if (profile.find(kPowerShellInstalled) != std::string_view::npos) return std::nullopt;
  std::string out(profile);
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += kPowerShellBlock;
  return out;
}

std::optional<std::string> withoutPowerShellBlock(std::string_view profile) {
  auto span = findBlock(profile, kPowerShellBegin, kPowerShellEnd);
  if (!span) return std::nullopt;
  // When the block starts its line, the line feed after it goes too, so no empty line remains in
  // its place. When text stands before it on the line, or it opens the file, the line feed stays:
  // "x " before the block is not joined to the line below.
  bool afterNewline = span->begin > 0 && profile[span->begin - 1] == '\n';
  return withoutSpan(profile, *span, afterNewline);
}

std::string aiderBlock(std::string_view website) { return fmt::format(fmt::runtime(kAiderBlock), website); }

std::optional<std::string> withAiderBlock(std::string_view markdown, std::string_view website) {
  const std::string block = aiderBlock(website);
  if (markdown.find(kManagedBegin) == std::string_view::npos) {
    std::string out(markdown);
    if (!out.empty() && out.back() != '\n') out += '\n';
    // "a" becomes "a", an empty line and then the block, which keeps it a separate Markdown
    // paragraph.
    return out + "\n" + block + "\n";
  }
  auto span = findBlock(markdown, kManagedBegin, kManagedEnd);
  // A begin mark without an end mark leaves the text alone, since the extent of the old block is
  // unknown. A complete block that differs, for instance by another website, is replaced where it
  // stands.
  if (!span || markdown.substr(span->begin, span->end - span->begin) == block) return std::nullopt;
  return std::string(markdown.substr(0, span->begin)) + block + std::string(markdown.substr(span->end));
}

std::optional<std::string> withoutAiderBlock(std::string_view markdown) {
  auto span = findBlock(markdown, kManagedBegin, kManagedEnd);
  if (!span) return std::nullopt;
  // With "a\n\n" before the block and "\n\nb" after it, the cut leaves "a\n\n\nb", and the loop
  // below shortens that to "a\n\nb". The loop searches the whole text, so longer runs of line
  // feeds elsewhere shrink to two as well.
  std::string out = withoutSpan(markdown, *span, true);
  // Close the gap the block leaves between the user's paragraphs.
  for (std::size_t at; (at = out.find("\n\n\n")) != std::string::npos;) out.erase(at, 1);
  return out;
}

std::optional<std::string> withCodexEntry(std::string_view yaml) {
  if (yaml.find(kCodexMark) != std::string_view::npos) return std::nullopt;
  if (yaml.find(kCodexServersKey) == std::string_view::npos) {
    std::string out(yaml);
    if (!out.empty() && out.back() != '\n') out += '\n';
    // The key goes to the end after an empty line, with the entry directly below it.
    return fmt::format("{}\n{}\n{}", out, kCodexServersKey, kCodexEntry);
  }
  std::string out;
  bool inserted = false;
  for (const std::string& line : splitString(yaml, '\n')) {
    out += line;
    out += '\n';
    // The entry goes right under the first line that holds just the key, ahead of servers already
    // listed. `inserted` keeps a second such line from taking another copy.
    if (!inserted && trimSpace(line) == kCodexServersKey) {
      out += kCodexEntry;
      inserted = true;
    }
  }
  return out;
}

std::optional<std::string> withoutCodexEntry(std::string_view yaml) {
  if (yaml.find(kCodexMark) == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> kept;
  // Set by the marked line and cleared by the first line not indented by four spaces. A following
  // server at two spaces, such as "  other:", therefore ends the removal and is kept.
  bool dropping = false;
  for (std::string_view line : readLines(yaml)) {
    if (line.find(kCodexMark) != std::string_view::npos) {
      dropping = true;
      continue;
    }
    if (dropping && line.starts_with(kCodexEntryBody)) continue;
    dropping = false;
    kept.push_back(line);
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Line feeds go between lines only, so the result does not end in the one that closed the last
    // line, and carriage returns dropped by readLines are not restored.
    if (i > 0) out += '\n';
    out += kept[i];
  }
  // A servers key left without servers, between blank lines, goes too.
  out = replaceAll(out, "\nmcpServers:\n\n\n", "\n");
  // The longer pattern has to be replaced first: on "a\nmcpServers:\n\n\nb" this one alone would
  // leave "a\n\nb" instead of "a\nb". Both need an empty line right after the key, so a key with
  // servers below it stays.
  return replaceAll(out, "\nmcpServers:\n\n", "\n");
}

}  // namespace veze::adapters::text
