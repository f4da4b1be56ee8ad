// Runs one veze command to its end. veze emit answers within its own network
// time-outs, and spools what it cannot deliver; the deadline here only guards
// the tool's MCP connection against a veze that hangs.
import { spawn } from 'node:child_process';

export const VEZE_DEADLINE_MS = 30_000;
// Only the first line of veze's diagnostics is used; keep a runaway output
// from growing without bound.
const MAX_KEPT_STDERR = 4096;

// Resolves to { ok: true } or { ok: false, reason } and never rejects.
export function runVeze(file, args, { deadlineMs = VEZE_DEADLINE_MS, env = process.env } = {}) {
  return new Promise((resolve) => {
    let stderr = '';
    let timedOut = false;
    // veze emit reads hook input from stdin unless it is a terminal; an empty
    // stdin keeps it from waiting for input that never comes.
    const child = spawn(file, args, { stdio: ['ignore', 'ignore', 'pipe'], env, windowsHide: true });
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill('SIGKILL');
    }, deadlineMs);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      if (stderr.length < MAX_KEPT_STDERR) stderr += chunk;
    });
    child.on('error', (error) => {
      clearTimeout(timer);
      resolve({ ok: false, reason: `could not start ${file}: ${error.message}` });
    });
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      if (timedOut) return resolve({ ok: false, reason: `veze did not finish within ${deadlineMs / 1000} s` });
      if (code === 0) return resolve({ ok: true });
      const status = code !== null ? `status ${code}` : `signal ${signal}`;
      // veze states its error on its first line; what follows is help text.
      const detail = stderr.trim().split('\n')[0].trim();
      resolve({ ok: false, reason: detail ? `veze exited with ${status}: ${detail}` : `veze exited with ${status}` });
    });
  });
}
