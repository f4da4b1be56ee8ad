// Launches vezi-vov the way a tool does: the package as `npm pack` builds it,
// started through npx, spoken to by the official SDK's client over stdio.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const packageDir = fileURLToPath(new URL('../..', import.meta.url));

// The same local cache that installed the SDK for these tests, so npx
// installs the tarball's dependencies without going to the registry.
export const npmCache = process.env.VEZI_VOV_NPM_CACHE || path.join(packageDir, '.npm-cache');

// Returns the tarball's path and the files it holds.
export function packTarball() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vezi-vov-pack-'));
  const output = execFileSync('npm', ['pack', '--json', '--pack-destination', dir], {
    cwd: packageDir,
    env: { ...process.env, npm_config_cache: npmCache },
    encoding: 'utf8',
  });
  const [packed] = JSON.parse(output);
  return { tarball: path.join(dir, packed.filename), files: packed.files.map((file) => file.path) };
}

// The test's own environment without the variables the server reads, which
// each test sets for itself.
function baseEnv() {
  const env = { ...process.env, npm_config_cache: npmCache, npm_config_update_notifier: 'false' };
  delete env.VEZE_BIN;
  delete env.VEZE_SESSION_ID;
  return env;
}

export async function connect(tarball, { clientName = 'test-client', env = {} } = {}) {
  const transport = new StdioClientTransport({
    command: 'npx',
    args: ['-y', '--prefer-offline', '--package', tarball, 'vezi-vov'],
    env: { ...baseEnv(), ...env },
    // The server's diagnostics, if any, show in the test's output.
    stderr: 'inherit',
  });
  const client = new Client({ name: clientName, version: '1.0.0' });
  await client.connect(transport);
  return client;
}

// The text of a tool result's single text block.
export function resultText(result) {
  return result.content.map((block) => block.text).join('');
}
