// Finds the veze executable: VEZE_BIN when set, else `veze` on the search
// path, else the executable that the agent's own hook adapters wrote into
// Claude Code's and Copilot's settings (the agent installs those with its full
// path, which is how a tool started from a desktop launcher, with a short
// PATH, still reaches it).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const MANAGED_MARK = '_veze_managed';
const KEYSTORE_PREFIX = 'VEZE_KEYSTORE=file:// ';
const EMIT_SEPARATOR = ' emit --';

function isExecutableFile(file) {
  try {
    if (!fs.statSync(file).isFile()) return false;
    fs.accessSync(file, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

// The agent ships as one executable, veze.exe on Windows; a script wrapper
// could not be started without a shell anyway.
const executableName = (platform) => (platform === 'win32' ? 'veze.exe' : 'veze');

function onSearchPath(env, platform) {
  const searchPath = env.PATH ?? env.Path ?? '';
  for (const dir of searchPath.split(path.delimiter).filter(Boolean)) {
    const candidate = path.join(dir, executableName(platform));
    if (isExecutableFile(candidate)) return candidate;
  }
  return undefined;
}

function readJson(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return undefined;
  }
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isManaged = (entry) => isObject(entry) && entry[MANAGED_MARK] === true;

// Claude Code: hooks.<event>[] are matcher groups whose hooks[] hold `command`.
function claudeCodeCommands(settings) {
  const hooks = isObject(settings?.hooks) ? Object.values(settings.hooks) : [];
  return hooks
    .flatMap((groups) => (Array.isArray(groups) ? groups.filter(isManaged) : []))
    .flatMap((group) => (Array.isArray(group.hooks) ? group.hooks : []))
    .map((hook) => hook?.command);
}

// Copilot: hooks.<key>[] hold the entries themselves, the line under `bash`.
function copilotCommands(settings) {
  const hooks = isObject(settings?.hooks) ? Object.values(settings.hooks) : [];
  return hooks.flatMap((entries) => (Array.isArray(entries) ? entries.filter(isManaged) : [])).map((e) => e.bash);
}

function copilotSettingsPath(home) {
  const dotCopilot = path.join(home, '.copilot');
  try {
    if (fs.statSync(dotCopilot).isDirectory()) return path.join(dotCopilot, 'settings.json');
  } catch {
    // No .copilot folder: Copilot keeps its settings under .config instead.
  }
  return path.join(home, '.config', 'github-copilot', 'settings.json');
}

// A hook line is an optional keystore assignment, the unquoted executable
// path (which may contain blanks) and " emit --...".
function executableOfHookLine(line) {
  if (typeof line !== 'string') return undefined;
  const rest = line.startsWith(KEYSTORE_PREFIX) ? line.slice(KEYSTORE_PREFIX.length) : line;
  const end = rest.indexOf(EMIT_SEPARATOR);
  return end > 0 ? rest.slice(0, end) : undefined;
}

function fromAdapterHooks(home) {
  const lines = [
    ...claudeCodeCommands(readJson(path.join(home, '.claude', 'settings.json'))),
    ...copilotCommands(readJson(copilotSettingsPath(home))),
  ];
  return lines.map(executableOfHookLine).find((file) => file !== undefined && isExecutableFile(file));
}

// Returns { path } or { missing } with the reason in words. Looked up on every
// call, so installing veze while the tool runs needs no restart.
export function findVeze(env = process.env, platform = process.platform, home = os.homedir()) {
  const configured = env.VEZE_BIN?.trim();
  if (configured) {
    return isExecutableFile(configured)
      ? { path: configured }
      : { missing: `VEZE_BIN is set to ${configured}, which is not an executable file` };
  }
  const found = onSearchPath(env, platform) ?? fromAdapterHooks(home);
  return found
    ? { path: found }
    : { missing: 'the veze agent was not found (set VEZE_BIN to its path, or put veze on PATH)' };
}
