'use strict';
// The local text-analysis service. Listens on HOST:PORT (loopback) and answers
//   GET /health   200 once the language model is loaded, 503 before
//   GET /analyze?text=<form-encoded line>   {"data":[{"token","pos","tag","dep"}...]} in line order
//   GET /shutdown answers, then the process ends within a second
// Any failure while analysing answers 500; the process keeps running.

const http = require('http');
const { URL } = require('url');
const { createAnalyzer } = require('./lib/analyzer');

const HOST = process.env.HOST || '127.0.0.1';
const PORT = Number.parseInt(process.env.PORT || '39233', 10);

let analyzer = null;
let stopping = false;

function send(res, status, body, type) {
  const bytes = Buffer.from(body, 'utf8');
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': bytes.length });
  res.end(bytes);
}

function sendJson(res, status, value) {
  send(res, status, JSON.stringify(value), 'application/json; charset=utf-8');
}

// Form decoding: "+" is a blank, then percent escapes. A malformed escape fails the request.
function formValue(search, key) {
  const query = search.startsWith('?') ? search.slice(1) : search;
  for (const part of query.split('&')) {
    const eq = part.indexOf('=');
    const name = decodeURIComponent((eq < 0 ? part : part.slice(0, eq)).replace(/\+/g, ' '));
    if (name !== key) continue;
    return decodeURIComponent((eq < 0 ? '' : part.slice(eq + 1)).replace(/\+/g, ' '));
  }
  return '';
}

const server = http.createServer((req, res) => {
  try {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname === '/health') {
      if (analyzer && !stopping) sendJson(res, 200, { status: 'ok' });
      else sendJson(res, 503, { status: 'loading' });
      return;
    }
    if (url.pathname === '/analyze') {
      if (!analyzer) {
        sendJson(res, 503, { error: 'loading' });
        return;
      }
      const text = formValue(url.search, 'text');
      sendJson(res, 200, { data: analyzer.analyze(text) });
      return;
    }
    if (url.pathname === '/shutdown') {
      stopping = true;
      res.setHeader('Connection', 'close');
      sendJson(res, 200, { status: 'stopping' });
      shutdown();
      return;
    }
    sendJson(res, 404, { error: 'not found' });
  } catch (error) {
    console.error('analysis failed:', error && error.message ? error.message : String(error));
    if (!res.headersSent) sendJson(res, 500, { error: 'analysis failed' });
    else res.destroy();
  }
});
server.keepAliveTimeout = 5000;

function shutdown() {
  server.close();
  if (typeof server.closeIdleConnections === 'function') server.closeIdleConnections();
  setTimeout(() => {
    if (typeof server.closeAllConnections === 'function') server.closeAllConnections();
    process.exit(0);
  }, 200);
}

server.on('error', (error) => {
  if (error.code === 'EADDRINUSE') console.error(`port ${HOST}:${PORT} is already in use`);
  else console.error('server error:', error.message);
  process.exit(2);
});

process.on('SIGTERM', () => process.exit(0));
process.on('uncaughtException', (error) => {
  console.error('unexpected error:', error && error.message ? error.message : String(error));
});

server.listen(PORT, HOST, () => {
  console.log(`analysis service listening on ${HOST}:${PORT}`);
  // The model loads after the socket is open, so /health can say "not yet".
  setImmediate(() => {
    try {
      analyzer = createAnalyzer();
      analyzer.analyze('Ready.');
      console.log('language model loaded');
    } catch (error) {
      console.error('cannot load the language model:', error.message);
      process.exit(3);
    }
  });
});
