// Times the vezi-vov MCP server over raw JSON-RPC on stdio, so that no client
// library's own cost is counted: for each command, the time from spawning it
// to its answer to `initialize`; then the round trip of one veze_telemetry
// call against the same call's veze run made directly.
//
// Usage: node bench/mcp-timing.mjs RUNS VEZE_STUB TARBALL INSTALLED_BIN
// TARBALL is what npx starts; INSTALLED_BIN is the same package's entry point
// as npx installed it, started by node without npx.
import { spawn, spawnSync } from "node:child_process";
import { performance } from "node:perf_hooks";

const [runsText, vezeStub, tarball, installedBin] = process.argv.slice(2);
const runs = Number(runsText);
// Answers the first line it reads: what node alone costs to start and reply.
const NODE_FLOOR =
  'process.stdin.once("data", () => process.stdout.write(JSON.stringify({ jsonrpc: "2.0", id: 1, result: {} }) + "\\n"));';
const commands = [
  {
    name: "npx (warm cache)",
    file: "npx",
    args: ["-y", "--prefer-offline", "--package", tarball, "vezi-vov"],
  },
  {
    name: "node bin/vezi-vov.js, no npx",
    file: process.execPath,
    args: [installedBin],
  },
  {
    name: "node -e (floor: node itself)",
    file: process.execPath,
    args: ["-e", NODE_FLOOR],
  },
];

const initialize = {
  jsonrpc: "2.0",
  id: 1,
  method: "initialize",
  params: {
    protocolVersion: "2025-06-18",
    capabilities: {},
    clientInfo: { name: "bench", version: "1" },
  },
};
const call = (id) => ({
  jsonrpc: "2.0",
  id,
  method: "tools/call",
  params: {
    name: "veze_telemetry",
    arguments: { model: "claude-bench", tokens_in: 1, tokens_out: 1 },
  },
});

// Starts a server; `request(message)` resolves with the time its answer took.
function startServer({ file, args }) {
  const child = spawn(file, args, {
    stdio: ["pipe", "pipe", "ignore"],
    env: { ...process.env, VEZE_BIN: vezeStub },
  });
  const waiting = new Map();
  let buffered = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    buffered += chunk;
    let newline;
    while ((newline = buffered.indexOf("\n")) >= 0) {
      const message = JSON.parse(buffered.slice(0, newline));
      buffered = buffered.slice(newline + 1);
      waiting.get(message.id)?.(message);
    }
  });
  const request = (message) =>
    new Promise((resolve, reject) => {
      const start = performance.now();
      waiting.set(message.id, (answer) =>
        answer.error
          ? reject(new Error(JSON.stringify(answer.error)))
          : resolve(performance.now() - start),
      );
      child.stdin.write(`${JSON.stringify(message)}\n`);
    });
  const stop = () =>
    new Promise((resolve) => {
      child.once("exit", resolve);
      child.stdin.end();
    });
  return { child, request, stop };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2
    ? sorted[middle]
    : (sorted[middle - 1] + sorted[middle]) / 2;
};
const summary = (values) =>
  `median ${median(values).toFixed(1).padStart(7)} ms  min ${Math.min(...values)
    .toFixed(1)
    .padStart(7)}  ` +
  `max ${Math.max(...values)
    .toFixed(1)
    .padStart(7)}  (${values.length} runs)`;

// Rounds alternate the commands so a change of the machine's load falls on
// all of them alike.
const startup = new Map(commands.map((command) => [command.name, []]));
for (let run = 0; run < runs; run++) {
  for (const command of commands) {
    const start = performance.now();
    const server = startServer(command);
    await server.request(initialize);
    startup.get(command.name).push(performance.now() - start);
    await server.stop();
  }
}
console.log("From spawn to the answer to initialize:");
for (const [name, values] of startup)
  console.log(`  ${name.padEnd(34)} ${summary(values)}`);

const server = startServer(commands[0]);
await server.request(initialize);
const calls = [];
const direct = [];
for (let run = 0; run < runs; run++) {
  calls.push(await server.request(call(run + 2)));
  const start = performance.now();
  spawnSync(vezeStub, ["emit"], { stdio: "ignore" });
  direct.push(performance.now() - start);
}
await server.stop();
console.log(`One veze_telemetry call, veze being ${vezeStub}:`);
console.log(`  ${"call round trip".padEnd(34)} ${summary(calls)}`);
console.log(
  `  ${"the same veze run made directly".padEnd(34)} ${summary(direct)}`,
);
console.log(
  `  ${"overhead of the server (medians)".padEnd(34)} ${(median(calls) - median(direct)).toFixed(1)} ms`,
);
