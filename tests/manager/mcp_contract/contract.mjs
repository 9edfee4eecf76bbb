// Drives the manager's MCP server with the official MCP TypeScript SDK client,
// over stdio (started from the manager's own /api/v1/mcp/config snippet) and
// over Streamable HTTP at /mcp, and checks every tool's answer against the
// HTTP API's figures. The SDK validates each structured answer against the
// tool's output schema. One "ok ..." line per check; exits 1 at the first
// failure. Run by manager_tests (McpContractTest) against a seeded store.
//
//   QL_BASE_URL=http://127.0.0.1:PORT QL_TOKEN_FILE=<data dir>/admin-token node contract.mjs

import { readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';

const base = process.env.QL_BASE_URL;
const token = readFileSync(process.env.QL_TOKEN_FILE, 'utf8').trim();
const auth = { Authorization: `Bearer ${token}` };

async function api(path) {
  const res = await fetch(base + path, { headers: auth });
  assert.equal(res.status, 200, `${path} answered ${res.status}`);
  return res.json();
}

function ok(what) {
  console.log(`ok ${what}`);
}

const TOOLS = ['cost_report', 'get_dashboard', 'get_task', 'list_tasks', 'retry_hotspots'];

async function structured(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.notEqual(result.isError, true, `${name} failed: ${JSON.stringify(result.content)}`);
  assert.equal(result.content[0].type, 'text');
  return result.structuredContent;
}

async function check(label, client) {
  const version = client.getServerVersion();
  assert.equal(version.name, 'quillmark-lite');
  ok(`${label} initialize`);

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name).sort(), TOOLS);
  ok(`${label} tools/list`);

  for (const range of ['24h', '7d', 'all']) {
    const tool = await structured(client, 'get_dashboard', { range });
    const query = tool.from ? `?from=${encodeURIComponent(tool.from)}` : '';
    const http = await api(`/api/v1/dashboard${query}`);
    for (const key of ['taskCount', 'completedCount', 'abandonedCount', 'totalRetries',
      'inputTokens', 'outputTokens', 'estimatedCostUsd', 'byModel', 'byTool', 'topRetryTasks']) {
      assert.deepEqual(tool.dashboard[key], http[key], `get_dashboard ${range} ${key}`);
    }
    assert.ok(tool.dashboard.taskCount > 0, `get_dashboard ${range} saw no tasks`);

    const tasks = await structured(client, 'list_tasks', { range, pageSize: 100 });
    const httpTasks = await api(`/api/v1/tasks${query}${query ? '&' : '?'}size=100`);
    assert.deepEqual(tasks.items, httpTasks.items, `list_tasks ${range}`);
    assert.equal(tasks.totalCount, httpTasks.totalCount);

    const cost = await structured(client, 'cost_report', { range });
    assert.ok(Math.abs(cost.totalCostUsd - http.estimatedCostUsd) < 1e-6, `cost_report ${range}`);
    assert.equal(cost.inputTokens, http.inputTokens);
    assert.equal(cost.outputTokens, http.outputTokens);

    // The seeded store's only retry signals are re-edits, failed tests and
    // rejected calls, so the hotspots account for every retry of the range.
    const spots = await structured(client, 'retry_hotspots', { range, limit: 50 });
    const sum = (list) => list.reduce((n, e) => n + e.count, 0);
    assert.equal(sum(spots.files) + sum(spots.failingTests) + sum(spots.rejectedTools),
      http.totalRetries, `retry_hotspots ${range}`);
  }
  ok(`${label} get_dashboard, list_tasks, cost_report, retry_hotspots match /api/v1`);

  const all = await api('/api/v1/tasks?size=100');
  for (const item of all.items) {
    const task = await structured(client, 'get_task', { taskId: item.id });
    const http = await api(`/api/v1/tasks/${encodeURIComponent(item.id)}`);
    const { timelineTotal, ...rest } = task;
    assert.deepEqual(rest, http, `get_task ${item.id}`);
    assert.equal(timelineTotal, http.timeline.length);
  }
  ok(`${label} get_task matches /api/v1/tasks/{id} for ${all.items.length} tasks`);

  const missing = await client.callTool({ name: 'get_task', arguments: { taskId: 'NOPE:1' } });
  assert.equal(missing.isError, true);
  for (const args of [{ range: 5 }, { pageSize: 'ten' }, { status: 'DONE' }]) {
    await assert.rejects(client.callTool({ name: 'list_tasks', arguments: args }),
      (e) => e instanceof McpError && e.code === -32602, JSON.stringify(args));
  }
  ok(`${label} errors: unknown task is a tool error, bad arguments are -32602`);
}

async function main() {
  const config = await api('/api/v1/mcp/config');
  const pasted = JSON.parse(config.configJson);
  const server = pasted.mcpServers['quillmark-lite'];
  assert.equal(server.command, config.command);

  const stdio = new Client({ name: 'contract', version: '1.0.0' });
  await stdio.connect(new StdioClientTransport({
    command: server.command, args: server.args, stderr: 'ignore',
  }));
  await check('stdio', stdio);
  await stdio.close();

  const http = new Client({ name: 'contract', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(config.endpointHint),
    { requestInit: { headers: auth } });
  await http.connect(transport);
  assert.ok(transport.sessionId, 'no session id');
  await check('http', http);
  await transport.terminateSession();
  await http.close();
  ok('done');
}

main().catch((error) => {
  console.error(`contract failed: ${error?.stack ?? error}`);
  process.exit(1);
});
