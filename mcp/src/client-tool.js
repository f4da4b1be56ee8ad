// Maps the MCP client's self-reported name (clientInfo.name of initialize)
// onto the agent's tool ids. Clients name themselves freely ("cursor-vscode",
// "claude-ai", "Visual Studio Code - Insiders", "github-copilot-developer"),
// so the name is cut into lower-case words and matched against word
// sequences; the first rule that matches wins, which is why the more specific
// names come first (Cursor reports "cursor-vscode", Roo Code used to be a
// Cline fork, Claude Code is not Claude Desktop).
const JETBRAINS_WORDS = [
  'jetbrains',
  'intellij',
  'pycharm',
  'webstorm',
  'goland',
  'phpstorm',
  'rubymine',
  'clion',
  'rider',
];
const TOOL_RULES = [
  ['jetbrains', ...JETBRAINS_WORDS.map((word) => [word])],
  ['claude-code', ['claude', 'code'], ['claudecode']],
  ['claude-desktop', ['claude'], ['claudeai']],
  ['copilot', ['copilot']],
  ['opencode', ['opencode']],
  ['neovim', ['neovim'], ['nvim']],
  ['roo', ['roo'], ['roocode']],
  ['cline', ['cline']],
  ['cursor', ['cursor']],
  ['windsurf', ['windsurf'], ['codeium']],
  ['codex', ['codex']],
  ['gemini-cli', ['gemini']],
  ['continue', ['continue']],
  ['zed', ['zed']],
  ['warp', ['warp']],
  ['kiro', ['kiro']],
  ['trae', ['trae']],
  ['void', ['void']],
  ['plandex', ['plandex']],
  ['amp', ['amp'], ['ampcode']],
  ['pearai', ['pearai']],
  ['aide', ['aide']],
  ['supermaven', ['supermaven']],
  ['cody', ['cody'], ['sourcegraph']],
  ['qodo', ['qodo']],
  ['tabnine', ['tabnine']],
  ['aider', ['aider']],
  ['powershell', ['powershell'], ['pwsh']],
  ['pi', ['pi']],
  ['vscode', ['vscode'], ['visual', 'studio', 'code'], ['vscodium'], ['code', 'oss']],
];

// A client without a name still needs a tool value that the agent will not
// take for its own default: "unknown" (or nothing) would be filed as claude-code.
export const NAMELESS_CLIENT_TOOL = 'mcp-client';
const AGENT_DEFAULT_TOOL = 'unknown';

function words(name) {
  return name
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .filter(Boolean);
}

function containsRun(haystack, run) {
  for (let start = 0; start + run.length <= haystack.length; start++) {
    if (run.every((word, i) => haystack[start + i] === word)) return true;
  }
  return false;
}

export function toolFromClientName(name) {
  const trimmed = typeof name === 'string' ? name.trim() : '';
  if (trimmed === '' || trimmed === AGENT_DEFAULT_TOOL) return NAMELESS_CLIENT_TOOL;
  const nameWords = words(trimmed);
  const rule = TOOL_RULES.find(([, ...runs]) => runs.some((run) => containsRun(nameWords, run)));
  return rule ? rule[0] : trimmed;
}
