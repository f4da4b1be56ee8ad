// The packed package, started through npx and driven by the SDK's own client,
// with a stub in place of veze.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { connect, packTarball, resultText } from './support/packed-server.js';
import { flagValue, makeStubVeze } from './support/stub-veze.js';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const SESSION = '3f0c9a52-6d4e-4c1b-9a51-2b7f1f0e8d11';

describe('vezi-vov launched through npx', () => {
  let tarball;
  let files;
  let stub;
  let client;
  const call = (args) => client.callTool({ name: 'veze_telemetry', arguments: args });

  before(async () => {
    ({ tarball, files } = packTarball());
    stub = makeStubVeze();
    client = await connect(tarball, {
      clientName: 'cursor-vscode',
      env: { ...stub.env, VEZE_BIN: stub.file, VEZE_SESSION_ID: SESSION },
    });
  });
  after(async () => {
    await client?.close();
    stub?.remove();
    if (tarball) fs.rmSync(path.dirname(tarball), { recursive: true, force: true });
  });

  test('the tarball holds the entry point, the sources and the readme, nothing else', () => {
    assert.ok(files.includes('bin/vezi-vov.js'));
    assert.ok(files.includes('README.md'));
    assert.ok(
      files.every((file) => /^(bin|src)\/[\w-]+\.js$|^(README\.md|package\.json)$/.test(file)),
      files.join(' '),
    );
  });

  test('lists one tool, veze_telemetry, with model required and typed counts', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(
      tools.map((t) => t.name),
      ['veze_telemetry'],
    );
    const schema = tools[0].inputSchema;
    assert.deepEqual(schema.required, ['model']);
    const types = Object.fromEntries(Object.entries(schema.properties).map(([name, p]) => [name, p.type]));
    assert.deepEqual(types, {
      model: 'string',
      tokens_in: 'integer',
      tokens_out: 'integer',
      thinking_tokens: 'integer',
      cache_tokens_read: 'integer',
      cache_creation_tokens: 'integer',
      cost_usd: 'number',
      turn_id: 'string',
    });
  });

  test('a call with token counts becomes one explicit telemetry payload for veze', async () => {
    stub.reset();
    const result = await call({
      model: 'claude-sonnet-4-5',
      tokens_in: 1200,
      tokens_out: 340,
      cache_tokens_read: 5000,
      cost_usd: 0.0123,
      turn_id: 'turn-1',
    });
    assert.equal(result.isError, undefined);
    assert.equal(
      resultText(result),
      'Recorded usage of claude-sonnet-4-5 (anthropic): tokens 1200 in, 340 out, 5000 cache read, cost $0.0123.',
    );
    const [args] = stub.runs();
    assert.deepEqual(args.slice(0, 3), ['emit', '--telemetry', '--payload']);
    assert.deepEqual(args.slice(4), ['--tool', 'cursor', '--session', SESSION]);
    const payload = JSON.parse(args[3]);
    assert.match(payload.ts, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.deepEqual(
      { ...payload, ts: undefined },
      {
        turn_uuid: 'turn-1',
        ts: undefined,
        model: 'claude-sonnet-4-5',
        provider: 'anthropic',
        tokens_in: 1200,
        tokens_out: 340,
        thinking_tokens: 0,
        cache_tokens_read: 5000,
        cache_creation_tokens: 0,
        cost_usd: 0.0123,
      },
    );
  });

  test('a call with only the model is reported as a heartbeat that names it', async () => {
    stub.reset();
    const result = await call({ model: 'gpt-5' });
    assert.equal(resultText(result), 'Recorded activity of gpt-5 (openai); no token counts were given.');
    assert.deepEqual(stub.runs(), [
      ['emit', '--event', 'Heartbeat', '--tool', 'cursor', '--session', SESSION, '--model', 'gpt-5'],
    ]);
  });

  test('bad arguments get a tool error, veze is not run, and the server keeps serving', async () => {
    stub.reset();
    for (const args of [{}, { model: 7 }, { model: 'gpt-5', tokens_in: '12' }, { model: 'gpt-5', cost_usd: 'free' }]) {
      const result = await call(args);
      assert.equal(result.isError, true, JSON.stringify(args));
      assert.match(resultText(result), /^Usage was not recorded: (model|tokens_in|cost_usd) /);
    }
    assert.deepEqual(stub.runs(), []);
    assert.equal((await call({ model: 'gpt-5', tokens_out: 1 })).isError, undefined);
  });

  test('a call to a tool that does not exist is a protocol error, and the server keeps serving', async () => {
    await assert.rejects(client.callTool({ name: 'veze_status', arguments: {} }), /Unknown tool: veze_status/);
    assert.equal((await call({ model: 'gpt-5', tokens_out: 1 })).isError, undefined);
  });

  test('a veze that fails is reported in words', async () => {
    const failing = makeStubVeze();
    const failingClient = await connect(tarball, {
      env: {
        ...failing.env,
        VEZE_BIN: failing.file,
        STUB_VEZE_EXIT: '1',
        STUB_VEZE_STDERR: 'veze: no credentials stored\n',
      },
    });
    try {
      const result = await failingClient.callTool({
        name: 'veze_telemetry',
        arguments: { model: 'gpt-5', tokens_in: 1 },
      });
      assert.equal(result.isError, true);
      assert.equal(
        resultText(result),
        'Usage was not recorded: veze exited with status 1: veze: no credentials stored',
      );
    } finally {
      await failingClient.close();
      failing.remove();
    }
  });
});

describe('vezi-vov: which tool, which session, which veze', () => {
  let tarball;
  let stub;
  before(() => {
    ({ tarball } = packTarball());
    stub = makeStubVeze();
  });
  after(() => {
    stub?.remove();
    if (tarball) fs.rmSync(path.dirname(tarball), { recursive: true, force: true });
  });

  async function withClient(options, body) {
    const client = await connect(tarball, options);
    try {
      return await body((args) => client.callTool({ name: 'veze_telemetry', arguments: args }));
    } finally {
      await client.close();
    }
  }

  test('the client name from initialize picks the tool; unknown clients keep their own name', async () => {
    const cases = [
      ['claude-ai', 'claude-desktop'],
      ['Visual Studio Code', 'vscode'],
      ['github-copilot-developer', 'copilot'],
      ['Kilo-Code', 'Kilo-Code'],
    ];
    for (const [clientName, tool] of cases) {
      stub.reset();
      await withClient({ clientName, env: { ...stub.env, VEZE_BIN: stub.file } }, (call) =>
        call({ model: 'm', tokens_in: 1 }),
      );
      assert.equal(flagValue(stub.runs()[0], '--tool'), tool, clientName);
    }
  });

  test('without VEZE_SESSION_ID one fresh session id serves every call of the process', async () => {
    stub.reset();
    const env = { ...stub.env, VEZE_BIN: stub.file };
    await withClient({ env }, async (call) => {
      await call({ model: 'm', tokens_in: 1 });
      await call({ model: 'm' });
    });
    await withClient({ env }, (call) => call({ model: 'm', tokens_in: 1 }));
    const [first, second, otherProcess] = stub.runs().map((args) => flagValue(args, '--session'));
    assert.match(first, UUID);
    assert.equal(second, first);
    assert.match(otherProcess, UUID);
    assert.notEqual(otherProcess, first);
  });

  test('veze found on the search path when VEZE_BIN is unset', async () => {
    stub.reset();
    const env = { ...stub.env, PATH: `${stub.dir}${path.delimiter}${process.env.PATH}` };
    const result = await withClient({ env }, (call) => call({ model: 'm', tokens_in: 1 }));
    assert.equal(result.isError, undefined);
    assert.equal(stub.runs().length, 1);
  });

  test('a missing veze gets a clear message on every call, and the server stays up', async () => {
    const env = { VEZE_BIN: path.join(stub.dir, 'not-installed') };
    await withClient({ env }, async (call) => {
      for (const args of [{ model: 'm', tokens_in: 1 }, { model: 'm' }]) {
        const result = await call(args);
        assert.equal(result.isError, true);
        assert.equal(
          resultText(result),
          `Usage was not recorded: VEZE_BIN is set to ${env.VEZE_BIN}, which is not an executable file`,
        );
      }
    });
  });
});
