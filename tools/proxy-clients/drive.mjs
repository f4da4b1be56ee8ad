// Drives `veze proxy` with the providers' official SDKs, whole and streamed,
// in front of a local provider stand-in, and checks that every SDK got
// exactly what the stand-in sent and that the engine stand-in received one
// usage report per answered call with the stand-in's counts.
//
// usage: node drive.mjs <veze binary> <engine log file>
// (the SDKs are resolved from NODE_PATH; the engine must already be up
// with VEZE_DEV_CONNECT_TO pointing at it)
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';

const require = createRequire(process.env.NODE_PATH + '/');
const OpenAI = require('openai').default;
const Anthropic = require('@anthropic-ai/sdk').default;

const [veze, engineLog] = process.argv.slice(2);
let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : ': ' + detail}`);
}

const openaiWhole = JSON.stringify({
  id: 'chatcmpl-1', object: 'chat.completion', created: 1, model: 'gpt-4o',
  choices: [{ index: 0, message: { role: 'assistant', content: 'Hello!' }, finish_reason: 'stop' }],
  usage: { prompt_tokens: 12, completion_tokens: 34, total_tokens: 46 },
});
const chunk = (delta, extra = {}) => JSON.stringify({
  id: 'chatcmpl-2', object: 'chat.completion.chunk', created: 1, model: 'gpt-4o',
  choices: delta ? [{ index: 0, delta, finish_reason: null }] : [], ...extra,
});
const openaiStream = [
  `data: ${chunk({ role: 'assistant', content: 'Hel' })}\r\n\r\n`,
  `data: ${chunk({ content: 'lo' })}\r\n\r\n`,
  `data: ${chunk(null, { usage: { prompt_tokens: 5, completion_tokens: 7, total_tokens: 12 } })}\r\n\r\n`,
  'data: [DONE]\r\n\r\n',
];
const anthropicWhole = JSON.stringify({
  id: 'msg_1', type: 'message', role: 'assistant', model: 'claude-sonnet-4',
  content: [{ type: 'thinking', thinking: 'x'.repeat(40), signature: 's' }, { type: 'text', text: 'Hi!' }],
  stop_reason: 'end_turn', stop_sequence: null,
  usage: { input_tokens: 21, output_tokens: 9, cache_creation_input_tokens: 4, cache_read_input_tokens: 300 },
});
const event = (name, data) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`;
const anthropicStream = [
  event('message_start', { type: 'message_start', message: { id: 'msg_2', type: 'message', role: 'assistant',
    model: 'claude-sonnet-4', content: [], stop_reason: null, stop_sequence: null,
    usage: { input_tokens: 25, output_tokens: 1, cache_creation_input_tokens: 0, cache_read_input_tokens: 100 } } }),
  event('content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'thinking', thinking: '', signature: '' } }),
  event('content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'thinking_delta', thinking: 'y'.repeat(20) } }),
  event('content_block_stop', { type: 'content_block_stop', index: 0 }),
  event('content_block_start', { type: 'content_block_start', index: 1, content_block: { type: 'text', text: '' } }),
  event('content_block_delta', { type: 'content_block_delta', index: 1, delta: { type: 'text_delta', text: 'Hello' } }),
  event('content_block_stop', { type: 'content_block_stop', index: 1 }),
  event('message_delta', { type: 'message_delta', delta: { stop_reason: 'end_turn', stop_sequence: null }, usage: { output_tokens: 15 } }),
  event('message_stop', { type: 'message_stop' }),
];

const mock = http.createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', async () => {
    const stream = JSON.parse(body).stream === true;
    const openai = req.url.startsWith('/v1/chat/completions');
    if (!stream) {
      res.writeHead(200, { 'content-type': 'application/json', 'x-mock-id': 'whole' });
      return res.end(openai ? openaiWhole : anthropicWhole);
    }
    res.writeHead(200, { 'content-type': 'text/event-stream', 'x-mock-id': 'stream' });
    for (const line of openai ? openaiStream : anthropicStream) {
      res.write(line);
      await new Promise((r) => setTimeout(r, 5));
    }
    res.end();
  });
});
await new Promise((r) => mock.listen(0, '127.0.0.1', r));
const mockBase = `http://127.0.0.1:${mock.address().port}`;

const probe = http.createServer();
await new Promise((r) => probe.listen(0, '127.0.0.1', r));
const port = probe.address().port;
await new Promise((r) => probe.close(r));
const proxy = spawn(veze, ['proxy', '--listen', `127.0.0.1:${port}`], {
  env: { ...process.env, VEZE_DEV_OPENAI_BASE: mockBase, VEZE_DEV_ANTHROPIC_BASE: mockBase },
  stdio: ['ignore', 'ignore', 'pipe'],
});
let proxyErr = '';
proxy.stderr.on('data', (d) => (proxyErr += d));
for (let i = 0; i < 200 && !proxyErr.includes('listening'); i++) await new Promise((r) => setTimeout(r, 25));
check('proxy started', proxyErr.includes('listening'), proxyErr);
const baseURL = `http://127.0.0.1:${port}`;

const reportsBefore = () => readFileSync(engineLog, 'utf8').split('\n').filter((l) => l.includes('/engine/v1/telemetry'));
const openai = new OpenAI({ apiKey: 'sk-test', baseURL: `${baseURL}/v1`, maxRetries: 0 });

const raw = await openai.chat.completions.create({ model: 'gpt-4o', messages: [{ role: 'user', content: 'hi' }] }).asResponse();
check('openai whole: bytes unchanged', (await raw.text()) === openaiWhole);
check('openai whole: provider header relayed', raw.headers.get('x-mock-id') === 'whole');
const parsed = await openai.chat.completions.create({ model: 'gpt-4o', messages: [{ role: 'user', content: 'hi' }] });
check('openai whole: parsed usage', parsed.usage.completion_tokens === 34);

const rawStream = await openai.chat.completions.create({ model: 'gpt-4o', stream: true, messages: [] }).asResponse();
check('openai stream: lines relayed with line feeds, up to [DONE]',
  (await rawStream.text()) === openaiStream.join('').replaceAll('\r\n', '\n').replace(/\n$/, ''));
let text = '';
let usage;
for await (const part of await openai.chat.completions.create({ model: 'gpt-4o', stream: true, messages: [] })) {
  text += part.choices[0]?.delta?.content ?? '';
  usage = part.usage ?? usage;
}
check('openai stream: SDK assembles the answer', text === 'Hello' && usage.prompt_tokens === 5);

const keyOnly = new Anthropic({ apiKey: 'sk-ant-test', baseURL, maxRetries: 0 });
try {
  await keyOnly.messages.create({ model: 'claude-sonnet-4', max_tokens: 64, messages: [{ role: 'user', content: 'hi' }] });
  check('anthropic with x-api-key only is refused', false, 'call succeeded');
} catch (error) {
  check('anthropic with x-api-key only is refused (500, missing Authorization header)',
    error.status === 500 && String(error.message).includes('missing Authorization header'), String(error));
}

const anthropic = new Anthropic({ authToken: 'sk-ant-oat-test', apiKey: null, baseURL, maxRetries: 0 });
const rawMessage = await anthropic.messages.create({ model: 'claude-sonnet-4', max_tokens: 64, messages: [{ role: 'user', content: 'hi' }] }).asResponse();
check('anthropic whole: bytes unchanged', (await rawMessage.text()) === anthropicWhole);
const message = await anthropic.messages.create({ model: 'claude-sonnet-4', max_tokens: 64, messages: [{ role: 'user', content: 'hi' }] });
check('anthropic whole: parsed usage', message.usage.cache_read_input_tokens === 300);
const rawEvents = await anthropic.messages.create({ model: 'claude-sonnet-4', max_tokens: 64, stream: true, messages: [] }).asResponse();
check('anthropic stream: events unchanged', (await rawEvents.text()) === anthropicStream.join(''));
const final = await anthropic.messages.stream({ model: 'claude-sonnet-4', max_tokens: 64, messages: [{ role: 'user', content: 'hi' }] }).finalMessage();
check('anthropic stream: SDK assembles the message', final.content[1]?.text === 'Hello' && final.usage.output_tokens === 15);

// Eight answered calls, each reported once; the refused one is not.
let reports = [];
for (let i = 0; i < 200 && reports.length < 8; i++) {
  reports = reportsBefore();
  await new Promise((r) => setTimeout(r, 25));
}
const bodies = reports.map((l) => JSON.parse(JSON.parse(l).body));
check('one usage report per answered call', bodies.length === 8, `got ${bodies.length}`);
const seen = (provider, tin, tout, thinking, cache) => bodies.some((b) => b.provider === provider &&
  b.tokens_in === tin && b.tokens_out === tout && b.thinking_tokens === thinking && b.cache_tokens_read === cache);
check('report: openai whole 12/34', seen('openai', 12, 34, 0, 0));
check('report: openai stream 5/7', seen('openai', 5, 7, 0, 0));
check('report: anthropic whole 21/9, thinking 10, cache 300', seen('anthropic', 21, 9, 10, 300));
check('report: anthropic stream 25/15, thinking 5, cache 100', seen('anthropic', 25, 15, 5, 100));
check('reports name the SDK callers as "proxy"', bodies.every((b) => b.tool === 'proxy' && b.user_id.length > 0));

proxy.kill('SIGINT');
const code = await new Promise((r) => proxy.on('exit', r));
check('proxy shut down cleanly', code === 0 && proxyErr.endsWith('\nShutting down proxy...\n'), proxyErr);
mock.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
