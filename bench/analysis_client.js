#!/usr/bin/env node
'use strict';
// One of bench_analysis_throughput's lean clients: Node's own HTTP client with a keep-alive agent
// of six sockets, each answer read whole and nothing else done with it.
// Usage: node analysis_client.js <port> <file of request targets, one a line>
// Prints "ready" once the targets are read, starts on a line on its standard input, and prints
// the seconds from the first request to the last answer (or "failed <n>").
const fs = require('fs');
const http = require('http');
const readline = require('readline');

const [port, file] = process.argv.slice(2);
const targets = fs.readFileSync(file, 'utf8').split('\n').filter((t) => t.length > 0);
const agent = new http.Agent({ keepAlive: true, maxSockets: 6 });
let next = 0;
let answered = 0;
let failed = 0;
let began = 0n;

function finish() {
  const seconds = Number(process.hrtime.bigint() - began) / 1e9;
  console.log(failed ? `failed ${failed}` : `${seconds}`);
  agent.destroy();
}

function send() {
  if (next >= targets.length) return;
  const path = targets[next++];
  const done = () => {
    if (++answered === targets.length) finish();
    else send();
  };
  http
    .get({ host: '127.0.0.1', port, path, agent }, (res) => {
      if (res.statusCode !== 200) failed++;
      res.resume();
      res.on('end', done);
    })
    .on('error', () => {
      failed++;
      done();
    });
}

console.log('ready');
readline.createInterface({ input: process.stdin }).once('line', () => {
  began = process.hrtime.bigint();
  for (let i = 0; i < 6; i++) send();
});
