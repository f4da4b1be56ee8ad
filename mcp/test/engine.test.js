// End to end: the packed server, the built veze and the development engine,
// as on a device where a tool has started vezi-vov.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DEVICE_USER, missingBuild, startDevEngine, vezeBinary } from './support/dev-engine.js';
import { connect, packTarball, resultText } from './support/packed-server.js';

const SESSION = '7d1e2c3b-4a5f-4e6d-8c7b-9a0b1c2d3e4f';
const skip = missingBuild();
if (skip) console.log(`# skipping the end-to-end tests: ${skip}`);

describe('vezi-vov against the development engine', { skip }, () => {
  let tarball;
  let engine;
  let client;
  const call = (args) => client.callTool({ name: 'veze_telemetry', arguments: args });
  const received = (urlPath) => engine.received().filter((request) => request.path === urlPath);

  before(async () => {
    ({ tarball } = packTarball());
    engine = await startDevEngine();
    client = await connect(tarball, {
      clientName: 'codex-mcp-client',
      env: { ...engine.env, VEZE_BIN: vezeBinary, VEZE_SESSION_ID: SESSION },
    });
  });
  after(async () => {
    await client?.close();
    await engine?.stop();
    if (tarball) fs.rmSync(path.dirname(tarball), { recursive: true, force: true });
  });

  test('a call with token counts reaches the engine as one telemetry record', async () => {
    const result = await call({
      model: 'gpt-5',
      tokens_in: 900,
      tokens_out: 120,
      cache_creation_tokens: 100,
      cost_usd: 0.02,
      turn_id: 'turn-e2e-1',
    });
    assert.equal(
      resultText(result),
      'Recorded usage of gpt-5 (openai): tokens 900 in, 120 out, 100 cache written, cost $0.02.',
    );
    const records = received('/telemetry');
    assert.equal(records.length, 1);
    const { ts, ...body } = records[0].body;
    assert.match(ts, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.deepEqual(body, {
      turn_uuid: 'turn-e2e-1',
      model: 'gpt-5',
      provider: 'openai',
      tokens_in: 1000,
      tokens_out: 120,
      cache_creation_tokens: 100,
      user_id: DEVICE_USER,
      session_id: SESSION,
      tool: 'codex',
      cost_usd: 0.02,
    });
  });

  test('the same turn reported again is recorded once', async () => {
    const before = received('/telemetry').length;
    const result = await call({ model: 'gpt-5', tokens_in: 900, tokens_out: 120, turn_id: 'turn-e2e-1' });
    assert.equal(result.isError, undefined);
    assert.equal(received('/telemetry').length, before);
  });

  test('bad arguments reach neither veze nor the engine', async () => {
    const before = engine.received().length;
    const result = await call({ model: 'gpt-5', tokens_in: 'lots', turn_id: 5 });
    assert.equal(result.isError, true);
    assert.match(resultText(result), /tokens_in must be a whole number .*; turn_id must be a string/);
    assert.equal(engine.received().length, before);
  });

  test('a call with only the model reaches the engine as a heartbeat naming it', async () => {
    const result = await call({ model: 'claude-sonnet-4-5' });
    assert.equal(result.isError, undefined, resultText(result));
    const heartbeats = received('/signal').filter((request) => request.body.signal_type === 'adapter-heartbeat');
    assert.equal(heartbeats.length, 1);
    assert.equal(heartbeats[0].body.tool, 'codex');
    assert.equal(heartbeats[0].body.session_id, SESSION);
    assert.deepEqual(heartbeats[0].body.payload, { model: 'claude-sonnet-4-5' });
  });
});
