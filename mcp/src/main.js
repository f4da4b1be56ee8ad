import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { runVeze } from './run-veze.js';
import { createServer } from './server.js';
import { findVeze } from './veze-binary.js';

const { version } = JSON.parse(readFileSync(new URL('../package.json', import.meta.url), 'utf8'));

// The tool starts one server per session of its own and keeps it for that
// session's life, so a process-wide id is one agent session per tool session.
function sessionId(env) {
  return env.VEZE_SESSION_ID?.trim() || randomUUID();
}

export async function main() {
  const server = createServer({ version, session: sessionId(process.env), findVeze, runVeze });
  // stdout carries the protocol; anything else this process says goes to stderr.
  server.onerror = (error) => process.stderr.write(`vezi-vov: ${error?.message ?? error}\n`);
  await server.connect(new StdioServerTransport());
}
