import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { providerFromModel } from '../src/provider.js';
import { emitArguments, recordedLine, telemetryPayload } from '../src/report.js';
import { parseUsage } from '../src/usage.js';

describe('providerFromModel', () => {
  test('the first matching prefix names the provider, letter case included', () => {
    const cases = [
      ['claude-sonnet-4-5', 'anthropic'],
      ['Claude-sonnet-4-5', 'unknown'],
      ['gpt-5', 'openai'],
      ['o1-mini', 'openai'],
      ['o3', 'openai'],
      ['o4-mini', 'openai'],
      ['gemini-2.5-pro', 'google'],
      ['minimax-m2', 'minimax'],
      ['mistral-large', 'mistral'],
      ['mixtral-8x7b', 'mistral'],
      ['llama-3.1-70b', 'local'],
      ['deepseek-coder', 'local'],
      ['qwen3-coder', 'local'],
      ['o2', 'unknown'],
      ['grok-4', 'unknown'],
      ['', 'unknown'],
    ];
    for (const [model, provider] of cases) assert.equal(providerFromModel(model), provider, model);
  });
});

describe('parseUsage', () => {
  test('takes every argument the schema offers', () => {
    const { usage } = parseUsage({
      model: ' claude-opus-4 ',
      tokens_in: 1200,
      tokens_out: 340,
      thinking_tokens: 55,
      cache_tokens_read: 9000,
      cache_creation_tokens: 800,
      cost_usd: 0.0421,
      turn_id: 'turn-7',
    });
    assert.deepEqual(usage, {
      model: 'claude-opus-4',
      provider: 'anthropic',
      counts: {
        tokens_in: 1200,
        tokens_out: 340,
        thinking_tokens: 55,
        cache_tokens_read: 9000,
        cache_creation_tokens: 800,
      },
      costUsd: 0.0421,
      turnId: 'turn-7',
    });
  });

  test('absent, null and unknown arguments leave their defaults', () => {
    const { usage } = parseUsage({ model: 'gpt-5', tokens_in: null, cost_usd: null, turn_id: '  ', mood: 'happy' });
    assert.deepEqual(usage.counts, {
      tokens_in: 0,
      tokens_out: 0,
      thinking_tokens: 0,
      cache_tokens_read: 0,
      cache_creation_tokens: 0,
    });
    assert.equal(usage.costUsd, undefined);
    assert.equal(usage.turnId, undefined);
  });

  test('wrong types and values are refused, each argument named', () => {
    const cases = [
      [undefined, /model is required/],
      [{}, /model is required/],
      [{ model: '   ' }, /model is required/],
      [{ model: 42 }, /model must be a string \(got 42\)/],
      [{ model: 'm', tokens_in: '1200' }, /tokens_in must be a whole number .*\(got "1200"\)/],
      [{ model: 'm', tokens_out: -1 }, /tokens_out must be a whole number/],
      [{ model: 'm', thinking_tokens: 1.5 }, /thinking_tokens must be a whole number/],
      [{ model: 'm', cache_tokens_read: 2 ** 60 }, /cache_tokens_read must be a whole number/],
      [{ model: 'm', cache_creation_tokens: true }, /cache_creation_tokens must be a whole number/],
      [{ model: 'm', cost_usd: '0.10' }, /cost_usd must be a number/],
      [{ model: 'm', cost_usd: -0.5 }, /cost_usd must be a number/],
      [{ model: 'm', turn_id: 7 }, /turn_id must be a string/],
    ];
    for (const [args, expected] of cases) {
      const { usage, problems } = parseUsage(args);
      assert.equal(usage, undefined, JSON.stringify(args));
      assert.match(problems.join('; '), expected, JSON.stringify(args));
    }
  });

  test('every wrong argument is reported at once', () => {
    const { problems } = parseUsage({ model: 1, tokens_in: 'x', cost_usd: 'y' });
    assert.equal(problems.length, 3);
  });

  test('arguments that are not an object are refused', () => {
    for (const args of [null, [], 'model=gpt-5']) {
      assert.deepEqual(parseUsage(args).problems, ['the arguments must be an object']);
    }
  });
});

describe('what a report hands to veze', () => {
  const usageOf = (args) => parseUsage(args).usage;
  const now = new Date('2026-03-04T05:06:07.891Z');

  test('the explicit payload keeps the agent key order and whole-second UTC time', () => {
    const payload = telemetryPayload(usageOf({ model: 'gpt-5', tokens_in: 10, cost_usd: 0, turn_id: 't1' }), now);
    assert.equal(
      JSON.stringify(payload),
      '{"turn_uuid":"t1","ts":"2026-03-04T05:06:07Z","model":"gpt-5","provider":"openai","tokens_in":10,' +
        '"tokens_out":0,"thinking_tokens":0,"cache_tokens_read":0,"cache_creation_tokens":0,"cost_usd":0}',
    );
  });

  test('a turn without an id gets a fresh one each time', () => {
    const usage = usageOf({ model: 'gpt-5', tokens_out: 3 });
    const first = telemetryPayload(usage).turn_uuid;
    assert.match(first, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.notEqual(telemetryPayload(usage).turn_uuid, first);
  });

  test('any token count makes it telemetry; none makes it a heartbeat naming the model', () => {
    const telemetry = emitArguments(usageOf({ model: 'gpt-5', thinking_tokens: 1 }), 'cursor', 'S');
    assert.deepEqual(telemetry.slice(0, 3), ['emit', '--telemetry', '--payload']);
    assert.deepEqual(telemetry.slice(4), ['--tool', 'cursor', '--session', 'S']);

    assert.deepEqual(emitArguments(usageOf({ model: 'gpt-5' }), 'cursor', 'S'), [
      'emit',
      '--event',
      'Heartbeat',
      '--tool',
      'cursor',
      '--session',
      'S',
      '--model',
      'gpt-5',
    ]);
    assert.deepEqual(emitArguments(usageOf({ model: 'gpt-5', cost_usd: 0.25 }), 'zed', 'S').slice(-2), [
      '--cost-usd',
      '0.25',
    ]);
  });

  test('the answer line says what was recorded', () => {
    const cases = [
      [
        { model: 'claude-x', tokens_in: 5, tokens_out: 2 },
        'Recorded usage of claude-x (anthropic): tokens 5 in, 2 out.',
      ],
      [
        { model: 'gpt-5', tokens_in: 5, cache_tokens_read: 9, thinking_tokens: 4, cost_usd: 0.5 },
        'Recorded usage of gpt-5 (openai): tokens 5 in, 0 out, 9 cache read, 4 thinking, cost $0.5.',
      ],
      [{ model: 'grok-4' }, 'Recorded activity of grok-4 (unknown); no token counts were given.'],
    ];
    for (const [args, line] of cases) assert.equal(recordedLine(usageOf(args)), line);
  });
});
