// The veze_telemetry tool's arguments: their schema as the model sees it, and
// the check that turns whatever the model sent into one usage report.
import { providerFromModel } from './provider.js';

export const TOOL_NAME = 'veze_telemetry';

const TOOL_DESCRIPTION =
  'Report model usage to veze. Call it after completing a task or at the end of a response turn ' +
  'with your model name, and with token counts and cost when you have access to them. ' +
  'The minimum call is veze_telemetry(model="<your-model-id>").';

// Token counts, in the order the agent's explicit payload lists them.
const COUNT_FIELDS = [
  ['tokens_in', 'Input tokens of the turn, not counting tokens read from or written to the prompt cache'],
  ['tokens_out', 'Output tokens of the turn'],
  ['thinking_tokens', 'Reasoning tokens of the turn, where the model reports them'],
  ['cache_tokens_read', 'Input tokens served from the prompt cache'],
  ['cache_creation_tokens', 'Input tokens written to the prompt cache'],
];

export const TOOL_DEFINITION = {
  name: TOOL_NAME,
  title: 'Report usage to veze',
  description: TOOL_DESCRIPTION,
  inputSchema: {
    type: 'object',
    properties: {
      model: { type: 'string', description: 'Your model id, for example claude-sonnet-4-5 or gpt-5' },
      ...Object.fromEntries(
        COUNT_FIELDS.map(([name, description]) => [name, { type: 'integer', minimum: 0, description }]),
      ),
      cost_usd: { type: 'number', minimum: 0, description: 'Cost of the turn in US dollars' },
      turn_id: { type: 'string', description: 'An id for this turn; a turn reported twice is counted once' },
    },
    required: ['model'],
  },
};

// Models often send null for an optional argument they have no value for;
// that means "not given", not a wrong type.
const isAbsent = (value) => value === undefined || value === null;

function readCount(args, name, problems) {
  const value = args[name];
  if (isAbsent(value)) return 0;
  if (Number.isSafeInteger(value) && value >= 0) return value;
  problems.push(`${name} must be a whole number of tokens, 0 or more (got ${JSON.stringify(value)})`);
  return 0;
}

function readCost(args, problems) {
  const value = args.cost_usd;
  if (isAbsent(value)) return undefined;
  if (typeof value === 'number' && Number.isFinite(value) && value >= 0) return value;
  problems.push(`cost_usd must be a number of US dollars, 0 or more (got ${JSON.stringify(value)})`);
  return undefined;
}

function readTurnId(args, problems) {
  const value = args.turn_id;
  if (isAbsent(value)) return undefined;
  if (typeof value !== 'string') {
    problems.push(`turn_id must be a string (got ${JSON.stringify(value)})`);
    return undefined;
  }
  return value.trim() || undefined;
}

function readModel(args, problems) {
  const value = args.model;
  if (typeof value === 'string' && value.trim() !== '') return value.trim();
  problems.push(
    isAbsent(value) || typeof value === 'string'
      ? 'model is required: pass your model id, for example veze_telemetry(model="claude-sonnet-4-5")'
      : `model must be a string (got ${JSON.stringify(value)})`,
  );
  return '';
}

// Returns { usage } or, when any argument is wrong, { problems } naming every
// wrong argument at once so the model can fix them in one retry.
export function parseUsage(args) {
  if (args !== undefined && (args === null || typeof args !== 'object' || Array.isArray(args))) {
    return { problems: ['the arguments must be an object'] };
  }
  const given = args ?? {};
  const problems = [];
  const model = readModel(given, problems);
  const counts = Object.fromEntries(COUNT_FIELDS.map(([name]) => [name, readCount(given, name, problems)]));
  const costUsd = readCost(given, problems);
  const turnId = readTurnId(given, problems);
  if (problems.length > 0) return { problems };
  return { usage: { model, provider: providerFromModel(model), counts, costUsd, turnId } };
}

export function hasTokenCounts(usage) {
  return Object.values(usage.counts).some((count) => count > 0);
}
