// The development engine and a provisioned device around the built veze: an
// isolated home and data directory, a credential bundle the engine verifies
// signatures with, and the engine's log of what it accepted.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const buildDir = process.env.VEZE_BUILD_DIR || fileURLToPath(new URL('../../../build/dev', import.meta.url));
export const vezeBinary = path.join(buildDir, 'veze');
const engineBinary = path.join(buildDir, 'veze-devengine');

export const DEVICE_USER = 'mcp-e2e-user';
const ENGINE_START_LIMIT_MS = 20_000;

// Why the end-to-end run cannot happen here, or undefined when it can.
export function missingBuild() {
  const absent = [vezeBinary, engineBinary].filter((file) => !fs.existsSync(file));
  return absent.length ? `not built: ${absent.join(', ')} (build the dev preset's veze and veze-devengine)` : undefined;
}

function provisionDevice(root) {
  const home = path.join(root, 'home');
  const config = path.join(root, 'config');
  const local = path.join(root, 'local');
  const data = path.join(local, 'veze');
  fs.mkdirSync(home);
  fs.mkdirSync(config);
  fs.mkdirSync(data, { recursive: true, mode: 0o700 });
  const bundle = path.join(data, 'bundle.json');
  const credentials = {
    user_id: DEVICE_USER,
    device_hash: crypto.randomBytes(32).toString('hex'),
    session_key_hex: crypto.randomBytes(32).toString('hex'),
    issued_at_unix: Math.floor(Date.now() / 1000),
  };
  fs.writeFileSync(bundle, JSON.stringify(credentials), { mode: 0o600 });
  return { bundle, env: { HOME: home, XDG_CONFIG_HOME: config, LOCALAPPDATA: local, VEZE_KEYSTORE: 'file://' } };
}

function waitForListening(engine) {
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`engine did not start: ${err}`)), ENGINE_START_LIMIT_MS);
    engine.stderr.on('data', (chunk) => (err += chunk));
    engine.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /^listening on (\S+)$/m.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    engine.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`engine exited with ${code}: ${err}`));
    });
  });
}

// Starts the engine for a freshly provisioned device. `env` is what a veze
// run needs to reach it; `received()` lists the accepted requests.
export async function startDevEngine() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vezi-vov-engine-'));
  const device = provisionDevice(root);
  const log = path.join(root, 'engine.log');
  const engine = spawn(engineBinary, ['--listen', '127.0.0.1:0', '--bundle', device.bundle, '--log', log], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let address;
  try {
    address = await waitForListening(engine);
  } catch (error) {
    engine.kill();
    fs.rmSync(root, { recursive: true, force: true });
    throw error;
  }
  return {
    env: { ...device.env, VEZE_DEV_CONNECT_TO: address },
    received() {
      if (!fs.existsSync(log)) return [];
      return fs
        .readFileSync(log, 'utf8')
        .split('\n')
        .filter(Boolean)
        .map((line) => {
          const request = JSON.parse(line);
          return { path: request.path, body: JSON.parse(request.body) };
        });
    },
    async stop() {
      const exited = new Promise((resolve) => engine.once('exit', resolve));
      engine.kill();
      await exited;
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}
