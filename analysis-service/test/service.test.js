'use strict';
// The service's contract: labels from the fixed sets, form decoding, failures as 500, the
// readiness answer, a taken port, and shutdown with keep-alive connections open. The tagger's own
// cases are in tagger.test.js.
const test = require('node:test');
const assert = require('node:assert');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { createAnalyzer, UPOS, TAGS, MAX_LINE_LENGTH } = require('../lib/analyzer');

const SERVER = path.join(__dirname, '..', 'server.js');

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const SECRET = 'test-secret-0123456789abcdef';

function get(port, target, agent, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: target, agent, headers }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c) => (body += c));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body }));
    });
    req.on('error', reject);
  });
}

function start(port) {
  const env = { ...process.env, HOST: '127.0.0.1', PORT: String(port), SHUTDOWN_SECRET: SECRET };
  const child = spawn(process.execPath, [SERVER], { env });
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return child;
}

async function waitReady(port) {
  for (let i = 0; i < 200; i++) {
    try {
      if ((await get(port, '/health')).status === 200) return;
    } catch (e) {
      /* not listening yet */
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('service not ready');
}

test('labels come only from the fixed sets, in line order', () => {
  const { analyze } = createAnalyzer();
  const lines = [
    'He gave it up, didn\'t he? (Really) "yes" $5 #tag',
    'C++ & a=b 你好 — “quoted” [x] {y} e-mail 3.5%',
    'The tired man was running... 1) first; 2) second: done!',
    '?!... — ;-)',
    '😀 party 🎉🎉 tonight 𝒜',
    '',
    '   ',
  ];
  for (const line of lines) {
    const out = analyze(line);
    let at = 0;
    for (const t of out) {
      assert.ok(UPOS.has(t.pos), `${t.token}: ${t.pos}`);
      assert.ok(TAGS.has(t.tag), `${t.token}: ${t.tag}`);
      assert.strictEqual(typeof t.dep, 'string');
      assert.ok(t.dep.length > 0, `${t.token} has a label`);
      assert.ok(!t.token.isWellFormed || t.token.isWellFormed(), `${t.token} is whole characters`);
      const found = line.indexOf(t.token, at);
      assert.ok(found >= 0, `token ${t.token} in order`);
      at = found + t.token.length;
    }
  }
  assert.deepStrictEqual(analyze(''), []);
  assert.deepStrictEqual(analyze('   '), []);
  const long = analyze('a'.repeat(MAX_LINE_LENGTH));
  assert.strictEqual(long.length, 1);
  assert.throws(() => analyze('a'.repeat(MAX_LINE_LENGTH + 1)));
});

test('the service over HTTP', async () => {
  const port = await freePort();
  const child = start(port);
  try {
    await waitReady(port);
    const line = 'C++ & a=b 你好';
    const encoded = encodeURIComponent(line).replace(/%20/g, '+');
    const ok = await get(port, `/analyze?text=${encoded}`);
    assert.strictEqual(ok.status, 200);
    assert.strictEqual(ok.type, 'application/json; charset=utf-8');
    assert.deepStrictEqual(
      JSON.parse(ok.body).data.map((t) => t.token),
      ['C', '++', '&', 'a', '=', 'b', '你好'],
    );
    // Odd lines answer as the protocol says: an empty line, only punctuation, one word as long as
    // a line may be, characters outside the basic plane, no text at all.
    for (const odd of ['', '?!...;', 'w'.repeat(MAX_LINE_LENGTH), '😀 𝒜𝒷𝒸 🎉🎉']) {
      const answer = await get(port, `/analyze?text=${encodeURIComponent(odd)}`);
      assert.strictEqual(answer.status, 200, odd.slice(0, 20));
      const data = JSON.parse(answer.body).data;
      assert.ok(Array.isArray(data));
      assert.strictEqual(data.map((t) => t.token).join(''), odd.replace(/\s/g, ''));
    }
    assert.deepStrictEqual(JSON.parse((await get(port, '/analyze')).body).data, []);
    assert.strictEqual((await get(port, '/analyze?text=%E0%A4')).status, 500);
    assert.strictEqual((await get(port, `/analyze?text=${'a'.repeat(MAX_LINE_LENGTH + 1)}`)).status, 500);
    assert.strictEqual((await get(port, '/health')).status, 200);

    // A second service on the same port ends at once with a non-zero code.
    const second = start(port);
    assert.notStrictEqual(await second.exited, 0);

    // Shutdown ends the process although a keep-alive connection is open: before the connection's
    // own five-second keep-alive limit would (four seconds leave room for a loaded machine).
    const agent = new http.Agent({ keepAlive: true });
    await get(port, '/health', agent);
    const began = Date.now();
    assert.strictEqual((await get(port, '/shutdown', undefined, { 'X-Shutdown-Secret': SECRET })).status, 200);
    assert.strictEqual(await child.exited, 0);
    assert.ok(Date.now() - began < 4000);
    agent.destroy();
  } finally {
    child.kill('SIGKILL');
  }
});

// A web page in the user's browser reaches loopback addresses too: what it could send is refused.
test('requests a web page could send are refused', async () => {
  const port = await freePort();
  const child = start(port);
  try {
    await waitReady(port);
    const own = `127.0.0.1:${port}`;
    // [target, headers, expected status]
    const cases = [
      ['/shutdown', {}, 403],
      ['/shutdown', { 'X-Shutdown-Secret': '' }, 403],
      ['/shutdown', { 'X-Shutdown-Secret': SECRET.slice(1) }, 403],
      ['/shutdown', { 'X-Shutdown-Secret': `${SECRET}x` }, 403],
      ['/analyze?text=hi', { Origin: 'https://example.com' }, 403],
      ['/analyze?text=hi', { Origin: 'null' }, 403],
      ['/analyze?text=hi', { Host: `localhost:${port}` }, 403],
      ['/analyze?text=hi', { Host: 'attacker.example:80' }, 403],
      ['/analyze?text=hi', { Host: '127.0.0.1' }, 403],
      ['/analyze?text=hi', { Host: `127.0.0.1:${port + 1}` }, 403],
      ['/analyze?text=hi', { Host: own }, 200],
      ['/analyze?text=hi', { Host: own.toUpperCase() }, 200],
    ];
    for (const [target, headers, status] of cases) {
      const answer = await get(port, target, undefined, headers);
      assert.strictEqual(answer.status, status, `${target} ${JSON.stringify(headers)}`);
    }
    // None of the refused shutdowns ended it.
    assert.strictEqual((await get(port, '/health')).status, 200);
    assert.strictEqual(child.exitCode, null);
  } finally {
    child.kill('SIGKILL');
  }
});

test('without a secret from the program, shutdown is never granted', async () => {
  const port = await freePort();
  const env = { ...process.env, HOST: '127.0.0.1', PORT: String(port) };
  delete env.SHUTDOWN_SECRET;
  const child = spawn(process.execPath, [SERVER], { env });
  try {
    await waitReady(port);
    assert.strictEqual((await get(port, '/shutdown', undefined, { 'X-Shutdown-Secret': '' })).status, 403);
    assert.strictEqual((await get(port, '/health')).status, 200);
  } finally {
    child.kill('SIGKILL');
  }
});
