import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterEach, beforeEach, describe, test } from 'node:test';
import { findVeze } from '../src/veze-binary.js';

describe('findVeze', () => {
  let root;
  let home;
  const executable = (relative) => {
    const file = path.join(root, relative);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, '#!/bin/sh\n', { mode: 0o755 });
    return file;
  };
  const writeJson = (relative, value) => {
    const file = path.join(home, relative);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, JSON.stringify(value));
  };
  const find = (env) => findVeze(env, 'linux', home);

  beforeEach(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'vezi-vov-find-'));
    home = path.join(root, 'home');
    fs.mkdirSync(home);
  });
  afterEach(() => fs.rmSync(root, { recursive: true, force: true }));

  test('VEZE_BIN wins over the search path', () => {
    const pinned = executable('pinned/veze');
    executable('bin/veze');
    assert.deepEqual(find({ VEZE_BIN: pinned, PATH: path.join(root, 'bin') }), { path: pinned });
  });

  test('a VEZE_BIN that cannot run is reported, not silently replaced', () => {
    executable('bin/veze');
    const missing = path.join(root, 'nowhere', 'veze');
    const notExecutable = path.join(root, 'plain');
    fs.writeFileSync(notExecutable, '', { mode: 0o644 });
    for (const configured of [missing, notExecutable, root]) {
      const found = find({ VEZE_BIN: configured, PATH: path.join(root, 'bin') });
      assert.match(found.missing, new RegExp(`VEZE_BIN is set to ${configured}, which is not an executable file`));
    }
  });

  test('the search path is walked in order, skipping folders without an executable veze', () => {
    fs.mkdirSync(path.join(root, 'empty'));
    fs.writeFileSync(path.join(root, 'empty', 'veze'), '', { mode: 0o644 });
    const second = executable('second/veze');
    executable('third/veze');
    const PATH = ['empty', 'second', 'third'].map((dir) => path.join(root, dir)).join(path.delimiter);
    assert.deepEqual(find({ PATH }), { path: second });
  });

  test('without VEZE_BIN or PATH, the path in the agent Claude Code hooks is used, blanks and keystore prefix included', () => {
    const installed = executable('Program Files/veze/veze');
    writeJson('.claude/settings.json', {
      hooks: {
        PreToolUse: [
          { matcher: '', hooks: [{ type: 'command', command: '/usr/bin/other-hook emit --event X' }] },
          {
            matcher: '',
            hooks: [
              {
                type: 'command',
                command: `VEZE_KEYSTORE=file:// ${installed} emit --event PreToolUse --tool claude-code`,
              },
            ],
            _veze_managed: true,
          },
        ],
      },
    });
    assert.deepEqual(find({ PATH: '' }), { path: installed });
  });

  test('the Copilot hooks serve when Claude Code has none, wherever Copilot keeps its settings', () => {
    const installed = executable('opt/veze');
    const settings = {
      hooks: {
        agentStop: [{ type: 'command', bash: `${installed} emit --telemetry --tool copilot`, _veze_managed: true }],
      },
    };
    writeJson('.config/github-copilot/settings.json', settings);
    assert.deepEqual(find({}), { path: installed });

    // Once ~/.copilot exists Copilot reads only that folder.
    fs.mkdirSync(path.join(home, '.copilot'));
    assert.match(find({}).missing, /not found/);
    writeJson('.copilot/settings.json', settings);
    assert.deepEqual(find({}), { path: installed });
  });

  test('hook lines that are not the agent own, or point at a removed executable, are ignored', () => {
    writeJson('.claude/settings.json', {
      hooks: {
        Stop: [
          { hooks: [{ command: `${executable('other/veze')} emit --telemetry --tool claude-code` }] },
          {
            hooks: [{ command: `${path.join(root, 'gone', 'veze')} emit --telemetry --tool claude-code` }],
            _veze_managed: true,
          },
        ],
      },
    });
    assert.match(find({}).missing, /^the veze agent was not found \(set VEZE_BIN to its path, or put veze on PATH\)$/);
  });

  test('unreadable or odd settings files do not get in the way', () => {
    fs.mkdirSync(path.join(home, '.claude'));
    fs.writeFileSync(path.join(home, '.claude', 'settings.json'), '{ not json');
    writeJson('.config/github-copilot/settings.json', { hooks: { sessionStart: 'x', agentStop: [null, 3] } });
    assert.match(find({}).missing, /not found/);
  });

  test('on Windows the search path is searched for veze.exe', () => {
    executable('win/veze');
    const exe = executable('win/veze.exe');
    assert.deepEqual(findVeze({ PATH: path.dirname(exe) }, 'win32', home), { path: exe });
  });
});
