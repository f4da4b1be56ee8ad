#!/usr/bin/env python3
"""Writes a Claude Code transcript of about SIZE megabytes shaped like the
ones the current CLI writes: per exchange a prompt, attachments, one model
call split over thinking, text and tool-call lines that repeat its usage
(every fourth call with a placeholder output count on its first lines), a
large tool result, and bookkeeping lines. Prints the model calls' totals as
JSON, and with --cursor writes the cursor that holds every call's turn id.

Usage: telemetry_transcript.py SIZE_MB OUT [--cursor FILE]
"""
import json
import random
import sys

def main():
    size = int(sys.argv[1]) * 1_000_000
    out_path = sys.argv[2]
    cursor_path = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--cursor" else None
    rng = random.Random(7)
    totals = {"calls": 0, "input_tokens": 0, "cache_creation_input_tokens": 0,
              "cache_read_input_tokens": 0, "output_tokens": 0}
    turn_ids = []
    written = 0
    n = 0
    filler = "lorem ipsum dolor sit amet " * 40
    with open(out_path, "w") as out:
        def line(doc):
            nonlocal written
            text = json.dumps(doc, separators=(",", ":")) + "\n"
            out.write(text)
            written += len(text)

        while written < size:
            n += 1
            ts = f"2026-03-01T{(n // 3600) % 24:02d}:{(n // 60) % 60:02d}:{n % 60:02d}.{n % 1000:03d}Z"
            line({"type": "user", "uuid": f"user-{n}", "timestamp": ts, "sessionId": "bench",
                  "message": {"role": "user", "content": f"step {n}: {filler[:rng.randint(100, 900)]}"}})
            for k in range(2):
                line({"type": "attachment", "uuid": f"att-{n}-{k}", "timestamp": ts,
                      "attachment": {"type": "file", "content": filler[:rng.randint(200, 1500)]}})
            usage = {"input_tokens": rng.randint(1, 5000), "cache_creation_input_tokens": rng.randint(0, 20000),
                     "cache_read_input_tokens": rng.randint(0, 150000), "output_tokens": rng.randint(50, 4000)}
            blocks = [{"type": "thinking", "thinking": filler[:rng.randint(500, 2000)], "signature": "sig"},
                      {"type": "text", "text": filler[:rng.randint(100, 800)]},
                      {"type": "tool_use", "id": f"toolu_{n}", "name": "Bash", "input": {"command": "ls -la"}}]
            for k, block in enumerate(blocks):
                shown = dict(usage)
                if n % 4 == 0 and k < len(blocks) - 1:
                    shown["output_tokens"] = 1
                line({"type": "assistant", "uuid": f"asst-{n}-{k}", "timestamp": ts, "requestId": f"req_{n}",
                      "message": {"id": f"msg_{n}", "type": "message", "role": "assistant",
                                  "model": "claude-sonnet-4-5", "content": [block], "usage": shown}})
            turn_ids.append(f"asst-{n}-0")
            totals["calls"] += 1
            for key, value in usage.items():
                totals[key] += value
            line({"type": "user", "uuid": f"result-{n}", "timestamp": ts,
                  "message": {"role": "user", "content": [{"type": "tool_result", "tool_use_id": f"toolu_{n}",
                                                           "content": filler * rng.randint(10, 40)}]}})
            line({"type": "system", "uuid": f"sys-{n}", "timestamp": ts, "subtype": "cost-state"})
    if cursor_path:
        with open(cursor_path, "w") as cursor:
            cursor.write(json.dumps({t: True for t in sorted(turn_ids)}, separators=(",", ":")))
    print(json.dumps(totals))

main()
