// A stand-in for the veze executable that records each run's arguments, one
// JSON array per line, and can be told to fail.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const STUB_SOURCE = `#!/usr/bin/env node
const fs = require('node:fs');
fs.appendFileSync(process.env.STUB_VEZE_LOG, JSON.stringify(process.argv.slice(2)) + '\\n');
if (process.env.STUB_VEZE_STDERR) process.stderr.write(process.env.STUB_VEZE_STDERR);
if (process.env.STUB_VEZE_HANG) setTimeout(() => {}, 600000);
else process.exitCode = Number(process.env.STUB_VEZE_EXIT || 0);
`;

// Creates the stub in a fresh folder; the file is named `veze` so that it can
// also stand on a search path.
export function makeStubVeze() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vezi-vov-stub-'));
  const file = path.join(dir, 'veze');
  const log = path.join(dir, 'runs.jsonl');
  fs.writeFileSync(file, STUB_SOURCE, { mode: 0o755 });
  return {
    dir,
    file,
    env: { STUB_VEZE_LOG: log },
    runs() {
      if (!fs.existsSync(log)) return [];
      return fs
        .readFileSync(log, 'utf8')
        .trim()
        .split('\n')
        .filter(Boolean)
        .map((line) => JSON.parse(line));
    },
    reset() {
      fs.rmSync(log, { force: true });
    },
    remove() {
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The value after a flag in a recorded argument list.
export function flagValue(args, flag) {
  const at = args.indexOf(flag);
  return at >= 0 ? args[at + 1] : undefined;
}
