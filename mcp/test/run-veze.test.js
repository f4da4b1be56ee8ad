import assert from 'node:assert/strict';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { runVeze } from '../src/run-veze.js';
import { makeStubVeze } from './support/stub-veze.js';

describe('runVeze', () => {
  const stub = makeStubVeze();
  after(() => stub.remove());
  const run = (env, options = {}) =>
    runVeze(stub.file, ['emit', '--tool', 'a b'], { env: { ...process.env, ...stub.env, ...env }, ...options });

  test('passes the arguments unchanged and reports a clean exit', async () => {
    stub.reset();
    assert.deepEqual(await run({}), { ok: true });
    assert.deepEqual(stub.runs(), [['emit', '--tool', 'a b']]);
  });

  test('a failing veze is reported with its status and what it said', async () => {
    const result = await run({ STUB_VEZE_EXIT: '1', STUB_VEZE_STDERR: '\nveze: no credentials\nRun veze --help\n' });
    assert.deepEqual(result, { ok: false, reason: 'veze exited with status 1: veze: no credentials' });
    assert.deepEqual(await run({ STUB_VEZE_EXIT: '3' }), { ok: false, reason: 'veze exited with status 3' });
  });

  test('an executable that cannot start is reported', async () => {
    const missing = path.join(stub.dir, 'missing');
    const result = await runVeze(missing, [], {});
    assert.equal(result.ok, false);
    assert.match(result.reason, new RegExp(`^could not start ${missing}: .*ENOENT`));
  });

  test('a veze that hangs is killed at the deadline', async () => {
    const result = await run({ STUB_VEZE_HANG: '1' }, { deadlineMs: 300 });
    assert.deepEqual(result, { ok: false, reason: 'veze did not finish within 0.3 s' });
  });
});
