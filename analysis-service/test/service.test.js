'use strict';
// The service's contract: labels from the fixed sets, form decoding, failures as 500, the
// readiness answer, a taken port, and shutdown with keep-alive connections open.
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

function get(port, target, agent) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: target, agent }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c) => (body += c));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body }));
    });
    req.on('error', reject);
  });
}

function start(port) {
  const child = spawn(process.execPath, [SERVER], { env: { ...process.env, HOST: '127.0.0.1', PORT: String(port) } });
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

test('labels come only from the fixed sets, in line order, with an empty dep', () => {
  const { analyze } = createAnalyzer();
  const lines = [
    'He gave it up, didn\'t he? (Really) "yes" $5 #tag',
    'C++ & a=b 你好 — “quoted” [x] {y} e-mail 3.5%',
    'The tired man was running... 1) first; 2) second: done!',
    '',
    '   ',
  ];
  for (const line of lines) {
    const out = analyze(line);
    let at = 0;
    for (const t of out) {
      assert.ok(UPOS.has(t.pos), `${t.token}: ${t.pos}`);
      assert.ok(TAGS.has(t.tag), `${t.token}: ${t.tag}`);
      assert.strictEqual(t.dep, '');
      const found = line.indexOf(t.token, at);
      assert.ok(found >= 0, `token ${t.token} in order`);
      at = found + t.token.length;
    }
  }
  assert.deepStrictEqual(analyze(''), []);
  assert.deepStrictEqual(
    analyze('The tired man').map((t) => t.tag),
    ['DT', 'JJ', 'NN'],
  );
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
      ['C', '+', '+', '&', 'a', '=', 'b', '你好'],
    );
    assert.strictEqual((await get(port, '/analyze?text=%E0%A4')).status, 500);
    assert.strictEqual((await get(port, `/analyze?text=${'a'.repeat(MAX_LINE_LENGTH + 1)}`)).status, 500);
    assert.strictEqual((await get(port, '/health')).status, 200);

    // A second service on the same port ends at once with a non-zero code.
    const second = start(port);
    assert.notStrictEqual(await second.exited, 0);

    // Shutdown ends the process within a second although a keep-alive connection is open.
    const agent = new http.Agent({ keepAlive: true });
    await get(port, '/health', agent);
    const began = Date.now();
    assert.strictEqual((await get(port, '/shutdown')).status, 200);
    assert.strictEqual(await child.exited, 0);
    assert.ok(Date.now() - began < 1000);
    agent.destroy();
  } finally {
    child.kill('SIGKILL');
  }
});
