// Provider names follow the agent's own rule for explicit payloads, so the
// engine files a turn under the same provider whichever way it arrived.
// Prefixes are case-sensitive and the first hit wins.
const PROVIDER_PREFIXES = [
  ['claude', 'anthropic'],
  ['gpt', 'openai'],
  ['o1', 'openai'],
  ['o3', 'openai'],
  ['o4', 'openai'],
  ['gemini', 'google'],
  ['minimax', 'minimax'],
  ['mistral', 'mistral'],
  ['mixtral', 'mistral'],
  ['llama', 'local'],
  ['deepseek', 'local'],
  ['qwen', 'local'],
];

export const UNKNOWN_PROVIDER = 'unknown';

export function providerFromModel(model) {
  const hit = PROVIDER_PREFIXES.find(([prefix]) => model.startsWith(prefix));
  return hit ? hit[1] : UNKNOWN_PROVIDER;
}
