'use strict';
// The local text-analysis service. Listens on HOST:PORT (loopback) and answers
//   GET /health   200 once the language model is loaded, 503 before
//   GET /analyze?text=<form-encoded line>   {"data":[{"token","pos","tag","dep"}...]} in line order
//   GET /shutdown answers, then the process ends within a second
// Any failure while analysing answers 500; the process keeps running.
//
// A web page in the user's browser can reach loopback addresses too. So /shutdown needs the
// secret the program passed in SHUTDOWN_SECRET, sent back in the X-Shutdown-Secret header (a
// page cannot send that header without a preflight this service never grants), and /analyze
// answers only requests addressed to HOST:PORT itself (a rebound DNS name carries its own Host)
// that carry no Origin header (a browser adds one to cross-origin requests). Both refusals are 403.

const http = require('http');
const crypto = require('crypto');
const { URL } = require('url');
const { createAnalyzer } = require('./lib/analyzer');

const HOST = process.env.HOST || '127.0.0.1';
const PORT = Number.parseInt(process.env.PORT || '39233', 10);
// Taken out of the environment, so nothing this process starts inherits it.
const SHUTDOWN_SECRET = Buffer.from(process.env.SHUTDOWN_SECRET || '', 'utf8');
delete process.env.SHUTDOWN_SECRET;
const OWN_HOST = `${HOST.includes(':') ? `[${HOST}]` : HOST}:${PORT}`.toLowerCase();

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

// A request the page of another site could have sent or addressed through another name.
function fromOutside(req) {
  if (req.headers.origin !== undefined) return true;
  return (req.headers.host || '').toLowerCase() !== OWN_HOST;
}

function hasShutdownSecret(req) {
  const given = req.headers['x-shutdown-secret'];
  if (SHUTDOWN_SECRET.length === 0 || typeof given !== 'string') return false;
  const bytes = Buffer.from(given, 'utf8');
  return bytes.length === SHUTDOWN_SECRET.length && crypto.timingSafeEqual(bytes, SHUTDOWN_SECRET);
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
      if (fromOutside(req)) {
        sendJson(res, 403, { error: 'forbidden' });
        return;
      }
      if (!analyzer) {
        sendJson(res, 503, { error: 'loading' });
        return;
      }
      const text = formValue(url.search, 'text');
      sendJson(res, 200, { data: analyzer.analyze(text) });
      return;
    }
    if (url.pathname === '/shutdown') {
      if (!hasShutdownSecret(req)) {
        sendJson(res, 403, { error: 'forbidden' });
        return;
      }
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
