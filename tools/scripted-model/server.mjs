#!/usr/bin/env node
// A scripted model for end-to-end tests: answers the Anthropic Messages API
// and the OpenAI Chat Completions API on 127.0.0.1 with a fixed two-step
// script (a tool call, then a final answer once the tool's result comes back)
// and deterministic token counts that differ from call to call, so a test can
// check usage that an AI tool recorded against the request log.
//
//   node tools/scripted-model/server.mjs [--port N] [--log FILE] [--stdin-lifeline]
//
// The first line on stdout is "listening <port>". With --stdin-lifeline the
// server ends when its standard input closes, so a test that started it
// through a pipe cannot leave it behind. No dependencies.
import http from "node:http";
import fs from "node:fs";

function parseArgs(argv) {
  const args = { port: 0, log: "", lifeline: false };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--port") args.port = Number(argv[++i]);
    else if (argv[i] === "--log") args.log = argv[++i];
    else if (argv[i] === "--stdin-lifeline") args.lifeline = true;
  }
  return args;
}

const args = parseArgs(process.argv.slice(2));
let calls = 0;

// Call n (1-based) always reports the same counts; no two calls share any.
function usageFor(n) {
  return {
    input: 100 * n + 3,
    cacheWrite: 20 * n + 1,
    cacheRead: 50 * n + 2,
    output: 90 + 5 * n,
    reasoning: 10 + n,
  };
}

function logRequest(entry) {
  if (!args.log) return;
  fs.appendFileSync(args.log, JSON.stringify(entry) + "\n");
}

// Tools that are safe to call with these arguments in a scratch folder.
const preferredTools = [
  ["Glob", { pattern: "*" }],
  ["LS", { path: "." }],
  ["glob", { pattern: "*" }],
  ["view", { path: "." }],
  ["Read", { file_path: "README.md" }],
  ["bash", { command: "echo scripted", description: "echo" }],
  ["Bash", { command: "echo scripted", description: "echo" }],
];

function toolNameOf(tool) {
  return tool?.name ?? tool?.function?.name;
}

function pickTool(tools) {
  if (!Array.isArray(tools) || tools.length === 0) return null;
  const names = new Set(tools.map(toolNameOf));
  for (const [name, input] of preferredTools) {
    if (names.has(name)) return { name, input };
  }
  return { name: toolNameOf(tools[0]), input: {} };
}

function hasToolResult(messages) {
  const last = Array.isArray(messages) ? messages[messages.length - 1] : null;
  if (!last) return false;
  if (last.role === "tool") return true;
  return Array.isArray(last.content) && last.content.some((b) => b?.type === "tool_result");
}

// What this call answers: a tool call first, plain text after a tool result
// or when the caller offers no tools.
function planFor(body) {
  const tool = hasToolResult(body.messages) ? null : pickTool(body.tools);
  return { tool, text: tool ? "Let me look at the files." : "Done: the scripted task is complete." };
}

function sendJson(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { "content-type": "application/json", "content-length": Buffer.byteLength(text) });
  res.end(text);
}

function anthropicUsage(u, output) {
  return {
    input_tokens: u.input,
    cache_creation_input_tokens: u.cacheWrite,
    cache_read_input_tokens: u.cacheRead,
    output_tokens: output,
  };
}

function anthropicBlocks(n, plan) {
  const blocks = [];
  if (plan.tool) blocks.push({ type: "thinking", thinking: "The user wants a look around.", signature: `sig-${n}` });
  blocks.push({ type: "text", text: plan.text });
  if (plan.tool) blocks.push({ type: "tool_use", id: `toolu_scripted_${n}`, name: plan.tool.name, input: plan.tool.input });
  return blocks;
}

function anthropicMessages(req, res, body, n) {
  const u = usageFor(n);
  const plan = planFor(body);
  const blocks = anthropicBlocks(n, plan);
  const stopReason = plan.tool ? "tool_use" : "end_turn";
  const message = {
    id: `msg_scripted_${n}`,
    type: "message",
    role: "assistant",
    model: body.model ?? "claude-scripted",
    content: blocks,
    stop_reason: stopReason,
    stop_sequence: null,
    usage: anthropicUsage(u, u.output),
  };
  if (!body.stream) return sendJson(res, 200, message);

  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  const event = (type, data) => res.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
  // As the real API does, message_start carries a placeholder output count.
  event("message_start", { message: { ...message, content: [], stop_reason: null, usage: anthropicUsage(u, 1) } });
  blocks.forEach((block, index) => {
    if (block.type === "thinking") {
      event("content_block_start", { index, content_block: { type: "thinking", thinking: "", signature: "" } });
      event("content_block_delta", { index, delta: { type: "thinking_delta", thinking: block.thinking } });
      event("content_block_delta", { index, delta: { type: "signature_delta", signature: block.signature } });
    } else if (block.type === "text") {
      event("content_block_start", { index, content_block: { type: "text", text: "" } });
      event("content_block_delta", { index, delta: { type: "text_delta", text: block.text } });
    } else {
      event("content_block_start", { index, content_block: { ...block, input: {} } });
      event("content_block_delta", { index, delta: { type: "input_json_delta", partial_json: JSON.stringify(block.input) } });
    }
    event("content_block_stop", { index });
  });
  event("message_delta", { delta: { stop_reason: stopReason, stop_sequence: null }, usage: { output_tokens: u.output } });
  event("message_stop", {});
  res.end();
}

function openaiUsage(u) {
  const prompt = u.input + u.cacheRead;
  return {
    prompt_tokens: prompt,
    completion_tokens: u.output,
    total_tokens: prompt + u.output,
    prompt_tokens_details: { cached_tokens: u.cacheRead },
    completion_tokens_details: { reasoning_tokens: u.reasoning },
  };
}

function openaiToolCall(n, tool) {
  return { id: `call_scripted_${n}`, type: "function", function: { name: tool.name, arguments: JSON.stringify(tool.input) } };
}

function chatCompletions(req, res, body, n) {
  const u = usageFor(n);
  const plan = planFor(body);
  const id = `chatcmpl-scripted-${n}`;
  const model = body.model ?? "gpt-scripted";
  const created = 1700000000 + n;
  const finish = plan.tool ? "tool_calls" : "stop";
  if (!body.stream) {
    const message = { role: "assistant", content: plan.text };
    if (plan.tool) message.tool_calls = [openaiToolCall(n, plan.tool)];
    return sendJson(res, 200, {
      id, object: "chat.completion", created, model,
      choices: [{ index: 0, message, finish_reason: finish }],
      usage: openaiUsage(u),
    });
  }
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  const chunk = (choices, extra = {}) =>
    res.write(`data: ${JSON.stringify({ id, object: "chat.completion.chunk", created, model, choices, ...extra })}\n\n`);
  chunk([{ index: 0, delta: { role: "assistant", content: "" }, finish_reason: null }]);
  chunk([{ index: 0, delta: { content: plan.text }, finish_reason: null }]);
  if (plan.tool) {
    chunk([{ index: 0, delta: { tool_calls: [{ index: 0, ...openaiToolCall(n, plan.tool) }] }, finish_reason: null }]);
  }
  chunk([{ index: 0, delta: {}, finish_reason: finish }]);
  if (body.stream_options?.include_usage) chunk([], { usage: openaiUsage(u) });
  res.write("data: [DONE]\n\n");
  res.end();
}

const models = ["claude-sonnet-4-5", "claude-haiku-4-5", "gpt-4.1", "gpt-5"];

function listModels(res) {
  // One list that reads as either provider's shape.
  const data = models.map((id) => ({
    id, object: "model", type: "model", display_name: id, created: 1700000000,
    created_at: "2025-01-01T00:00:00Z", owned_by: "scripted",
  }));
  sendJson(res, 200, { object: "list", data, has_more: false, first_id: models[0], last_id: models.at(-1) });
}

const modelRoutes = {
  "/v1/messages": anthropicMessages,
  "/v1/chat/completions": chatCompletions,
  "/chat/completions": chatCompletions,
};

function route(req, res, raw) {
  const path = new URL(req.url, "http://127.0.0.1").pathname;
  let body = {};
  try {
    body = raw.length ? JSON.parse(raw) : {};
  } catch {
    body = {};
  }
  const handler = req.method === "POST" ? modelRoutes[path] : null;
  if (handler) {
    const n = ++calls;
    const u = usageFor(n);
    logRequest({ call: n, method: req.method, path, model: body.model ?? "", stream: !!body.stream, usage: u });
    return handler(req, res, body, n);
  }
  logRequest({ method: req.method, path });
  if (req.method === "GET" && (path === "/v1/models" || path === "/models")) return listModels(res);
  if (path === "/v1/messages/count_tokens") return sendJson(res, 200, { input_tokens: 42 });
  // Start-up probes (telemetry, feature flags, quota) get an empty success.
  sendJson(res, 200, {});
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => route(req, res, Buffer.concat(chunks).toString("utf8")));
});

server.listen(args.port, "127.0.0.1", () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});

for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => server.close(() => process.exit(0)));
if (args.lifeline) {
  process.stdin.on("end", () => process.exit(0));
  process.stdin.resume();
}
