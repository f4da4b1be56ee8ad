// Turns one usage report into the veze command that delivers it, and into
// the line the model reads back.
import { randomUUID } from 'node:crypto';
import { hasTokenCounts } from './usage.js';

// RFC 3339 in UTC with whole seconds, the form the engine's records carry.
function rfc3339Seconds(date) {
  return date.toISOString().replace(/\.\d+Z$/, 'Z');
}

// The explicit telemetry payload of `veze emit --telemetry --payload`, keys
// in the agent's order.
export function telemetryPayload(usage, now = new Date(), newTurnId = randomUUID) {
  const payload = {
    turn_uuid: usage.turnId ?? newTurnId(),
    ts: rfc3339Seconds(now),
    model: usage.model,
    provider: usage.provider,
    ...usage.counts,
  };
  if (usage.costUsd !== undefined) payload.cost_usd = usage.costUsd;
  return payload;
}

// A call with token counts becomes one telemetry record. A call without any
// (the minimum call names only the model) would be dropped by the agent as an
// empty turn, so it is reported as an adapter heartbeat signal that carries
// the model name (and the cost, when one was given) instead: the engine learns
// which model was active in the session without being told of zero tokens.
export function emitArguments(usage, tool, session) {
  if (hasTokenCounts(usage)) {
    const payload = JSON.stringify(telemetryPayload(usage));
    return ['emit', '--telemetry', '--payload', payload, '--tool', tool, '--session', session];
  }
  const cost = usage.costUsd > 0 ? ['--cost-usd', String(usage.costUsd)] : [];
  return ['emit', '--event', 'Heartbeat', '--tool', tool, '--session', session, '--model', usage.model, ...cost];
}

const COUNT_LABELS = [
  ['tokens_in', 'in'],
  ['tokens_out', 'out'],
  ['cache_tokens_read', 'cache read'],
  ['cache_creation_tokens', 'cache written'],
  ['thinking_tokens', 'thinking'],
];

export function recordedLine(usage) {
  const subject = `${usage.model} (${usage.provider})`;
  const cost = usage.costUsd !== undefined ? `, cost $${usage.costUsd}` : '';
  if (!hasTokenCounts(usage)) return `Recorded activity of ${subject}${cost}; no token counts were given.`;
  const counts = COUNT_LABELS.filter(([name], i) => i < 2 || usage.counts[name] > 0)
    .map(([name, label]) => `${usage.counts[name]} ${label}`)
    .join(', ');
  return `Recorded usage of ${subject}: tokens ${counts}${cost}.`;
}
