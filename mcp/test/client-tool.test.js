import assert from 'node:assert/strict';
import { test } from 'node:test';
import { NAMELESS_CLIENT_TOOL, toolFromClientName } from '../src/client-tool.js';

test('client names reported in initialize map onto the agent tool ids', () => {
  const cases = [
    ['cursor-vscode', 'cursor'],
    ['Cursor', 'cursor'],
    ['Visual Studio Code', 'vscode'],
    ['Visual Studio Code - Insiders', 'vscode'],
    ['claude-code', 'claude-code'],
    ['claude-ai', 'claude-desktop'],
    ['github-copilot-developer', 'copilot'],
    ['Cline', 'cline'],
    ['Roo Code', 'roo'],
    ['Windsurf', 'windsurf'],
    ['windsurf-client', 'windsurf'],
    ['codex-mcp-client', 'codex'],
    ['gemini-cli-mcp-client', 'gemini-cli'],
    ['continue-client', 'continue'],
    ['Zed', 'zed'],
    ['warp', 'warp'],
    ['Trae', 'trae'],
    ['amp-mcp-client', 'amp'],
    ['jetbrains-ai-assistant-client', 'jetbrains'],
    ['JetBrains-IU/copilot-intellij', 'jetbrains'],
    ['opencode', 'opencode'],
    ['kiro', 'kiro'],
    ['tabnine', 'tabnine'],
  ];
  for (const [name, tool] of cases) assert.equal(toolFromClientName(name), tool, name);
});

test('a client the agent has no id for keeps its own name', () => {
  for (const name of ['Kilo-Code', 'goose', 'my agent 2.0', 'compilot', 'api']) {
    assert.equal(toolFromClientName(name), name);
  }
  assert.equal(toolFromClientName('  goose  '), 'goose');
});

test('a nameless client, or one named like the agent default, gets a tool value of its own', () => {
  // veze files "unknown" and an empty tool under claude-code.
  for (const name of ['', '   ', undefined, 'unknown']) {
    assert.equal(toolFromClientName(name), NAMELESS_CLIENT_TOOL, String(name));
  }
});
