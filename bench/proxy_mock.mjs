// A provider stand-in for the proxy benchmarks: answers chat completions
// whole, or as a stream of `x-lines` events `x-gap-ms` apart, each carrying
// the time it was written (milliseconds of the system's monotonic clock,
// which every process on the machine reads alike; each process's own time
// origin is off by a millisecond or more) so a client can tell how long the
// line took to reach it.
//
// usage: node proxy_mock.mjs   (prints "listening on 127.0.0.1:PORT")
import http from 'node:http';

const now = () => Number(process.hrtime.bigint()) / 1e6;
const whole = JSON.stringify({
  id: 'chatcmpl-bench', object: 'chat.completion', model: 'gpt-4o',
  choices: [{ index: 0, message: { role: 'assistant', content: 'x'.repeat(400) }, finish_reason: 'stop' }],
  usage: { prompt_tokens: 12, completion_tokens: 34, total_tokens: 46 },
});

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (d) => chunks.push(d));
  req.on('end', () => {
    let stream = false;
    try {
      stream = JSON.parse(Buffer.concat(chunks).toString()).stream === true;
    } catch {}
    if (!stream) {
      res.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(whole) });
      return res.end(whole);
    }
    const lines = Number(req.headers['x-lines'] ?? 20);
    const gap = Number(req.headers['x-gap-ms'] ?? 5);
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    let sent = 0;
    const next = () => {
      if (res.destroyed) return;
      if (sent === lines) {
        res.write('data: {"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":7,"total_tokens":12}}\n\n');
        res.end('data: [DONE]\n\n');
        return;
      }
      sent++;
      res.write(`data: {"t":${now().toFixed(3)},"choices":[{"delta":{"content":"tok"}}]}\n\n`);
      setTimeout(next, gap);
    };
    next();
  });
});
server.keepAliveTimeout = 30000;
server.listen(Number(process.env.PORT ?? 0), '127.0.0.1', () => {
  console.log(`listening on 127.0.0.1:${server.address().port}`);
});
