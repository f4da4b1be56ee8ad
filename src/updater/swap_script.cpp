/*
 * Fills a fixed PowerShell template with a process id and four quoted paths. In the template, {}
 * marks a value to insert, while doubled braces come out as the single braces of PowerShell
 * blocks.
 */
#include "updater/swap_script.h"

#include <fmt/format.h>

namespace veze::updater {
namespace {

// 240 rounds of 500 ms: the agent gets two minutes to exit.
constexpr std::string_view kScriptTemplate =
    "$ErrorActionPreference = 'SilentlyContinue'\r\n"
    "$pidToWait = {}\r\n"
    "$live = {}\r\n"
    "$stage = {}\r\n"
    "$bak = {}\r\n"
    "$self = {}\r\n"
    "for ($i = 0; $i -lt 240; $i++) {{\r\n"
    "  if (-not (Get-Process -Id $pidToWait -ErrorAction SilentlyContinue)) {{ break }}\r\n"
    "  Start-Sleep -Milliseconds 500\r\n"
    "}}\r\n"
    "if (Test-Path -LiteralPath $live) {{ Move-Item -LiteralPath $live -Destination $bak -Force }}\r\n"
    "Move-Item -LiteralPath $stage -Destination $live -Force\r\n"
    "Remove-Item -LiteralPath $self -Force\r\n";

}  // namespace

std::string powershellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // In a single-quoted PowerShell string only the quote needs care: it's becomes 'it''s', while
    // $ and backslashes stay literal.
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string windowsSwapScript(std::int64_t processId, std::string_view live, std::string_view stage,
                              std::string_view backup, std::string_view self) {
  // The arguments fill the placeholders by position, so their order must match the template's
  // assignments: pid, live, stage, bak, self.
  return fmt::format(kScriptTemplate, processId, powershellQuote(live), powershellQuote(stage),
                     powershellQuote(backup), powershellQuote(self));
}

}  // namespace veze::updater
