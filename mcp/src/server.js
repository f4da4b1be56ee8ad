// The MCP server: one tool, veze_telemetry, that hands each call to the veze
// agent. The low-level Server is used on purpose: the tool's schema is plain
// JSON Schema and wrong arguments must come back as a tool result in our own
// words, both of which the high-level registration would take over.
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { CallToolRequestSchema, ErrorCode, ListToolsRequestSchema, McpError } from '@modelcontextprotocol/sdk/types.js';
import { toolFromClientName } from './client-tool.js';
import { emitArguments, recordedLine } from './report.js';
import { parseUsage, TOOL_DEFINITION, TOOL_NAME } from './usage.js';

export const SERVER_NAME = 'vezi-vov';
const NOT_RECORDED = 'Usage was not recorded';

const answer = (text) => ({ content: [{ type: 'text', text }] });
const failure = (text) => ({ content: [{ type: 'text', text }], isError: true });

// deps: { version, session, findVeze() -> {path}|{missing}, runVeze(file, args) -> {ok, reason} }
export function createServer({ version, session, findVeze, runVeze }) {
  const server = new Server({ name: SERVER_NAME, version }, { capabilities: { tools: {} } });

  async function report(args) {
    const { usage, problems } = parseUsage(args);
    if (problems) return failure(`${NOT_RECORDED}: ${problems.join('; ')}`);
    const veze = findVeze();
    if (veze.missing) return failure(`${NOT_RECORDED}: ${veze.missing}`);
    const tool = toolFromClientName(server.getClientVersion()?.name);
    const result = await runVeze(veze.path, emitArguments(usage, tool, session));
    return result.ok ? answer(recordedLine(usage)) : failure(`${NOT_RECORDED}: ${result.reason}`);
  }

  server.setRequestHandler(ListToolsRequestSchema, () => ({ tools: [TOOL_DEFINITION] }));
  server.setRequestHandler(CallToolRequestSchema, async (request) => {
    // A tool that does not exist is a protocol error, as MCP asks; everything
    // about the one that does is answered as its result.
    if (request.params.name !== TOOL_NAME) {
      throw new McpError(ErrorCode.InvalidParams, `Unknown tool: ${request.params.name}`);
    }
    try {
      return await report(request.params.arguments);
    } catch (error) {
      // Whatever goes wrong stays inside this call's answer; the connection
      // and the next call are unaffected.
      return failure(`${NOT_RECORDED}: ${error?.message ?? error}`);
    }
  });
  return server;
}
