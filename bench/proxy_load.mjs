// Load for the proxy benchmarks and the long-run check.
//   node proxy_load.mjs soak   <base> <calls> <concurrency>
//       whole, streamed and cut-off streamed calls mixed 6:3:1; prints
//       "progress N" after every quarter.
//   node proxy_load.mjs stream <base> <calls> <lines>
//       one streamed call at a time; prints the median and p99 of the delay
//       from the stand-in's write of a line to its arrival here, in ms.
import http from 'node:http';

const [mode, base, callsText, extraText] = process.argv.slice(2);
const calls = Number(callsText);
const url = new URL('/v1/chat/completions', base);
const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });
const now = () => Number(process.hrtime.bigint()) / 1e6;

function call({ stream, cutAfter = 0, lines = 20, onLine }) {
  const body = JSON.stringify({ model: 'gpt-4o', stream, messages: [{ role: 'user', content: 'hi' }] });
  return new Promise((resolve) => {
    const req = http.request(url, {
      method: 'POST', agent,
      headers: { authorization: 'Bearer sk-bench', 'content-type': 'application/json', 'x-lines': lines, 'x-gap-ms': 2 },
    }, (res) => {
      let pending = '';
      let seen = 0;
      res.on('data', (d) => {
        const at = now();
        pending += d;
        let end;
        while ((end = pending.indexOf('\n')) >= 0) {
          const line = pending.slice(0, end);
          pending = pending.slice(end + 1);
          if (line.startsWith('data: {"t":')) {
            seen++;
            onLine?.(at - Number(line.slice(11, line.indexOf(','))));
            if (cutAfter && seen >= cutAfter) {
              req.destroy();
              return resolve();
            }
          }
        }
      });
      res.on('end', resolve);
      res.on('error', resolve);
    });
    req.on('error', resolve);
    req.end(body);
  });
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

if (mode === 'soak') {
  const concurrency = Number(extraText);
  let next = 0;
  let done = 0;
  const worker = async () => {
    while (next < calls) {
      const n = next++;
      const kind = n % 10;
      await call(kind < 6 ? { stream: false } : kind < 9 ? { stream: true, lines: 10 } : { stream: true, lines: 50, cutAfter: 3 });
      done++;
      if (done % (calls / 4) === 0) console.log(`progress ${done}`);
    }
  };
  await Promise.all(Array.from({ length: concurrency }, worker));
} else if (mode === 'stream') {
  const delays = [];
  for (let i = 0; i < calls; i++) await call({ stream: true, lines: Number(extraText), onLine: (d) => delays.push(d) });
  delays.sort((a, b) => a - b);
  console.log(`lines ${delays.length} median ${percentile(delays, 50).toFixed(3)} p99 ${percentile(delays, 99).toFixed(3)}`);
}
agent.destroy();
