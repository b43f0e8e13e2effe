#!/usr/bin/env node
'use strict';
// Lines per second of the analysis service's analyser against the pipeline it replaced
// (bench/previous-analysis: wink-nlp with wink-pos-tagger), without HTTP: the same 5,000 lines as
// bench_analysis_throughput (its generator, the same seed), each answer made into JSON as the
// service sends it. Every round starts one process per analyser, as a service runs it, makes the
// analyser and warms it on the first 1,000 lines (as the throughput bench warms a service), then
// times one pass of each over all 5,000 in the process's CPU time; then a second pass of each, as
// a service that has run a while. Medians of the rounds (27 by default, ORVAN_BENCH_ROUNDS: with
// nine, the second pass's ratio moved between 1.08 and 1.24 from run to run, a round's between
// 1.00 and 1.16 within one run; with 27 it was 1.13-1.18 in four runs, about its goal of 1.15,
// and 1.19-1.23 in three runs once the analyser ran with the service's garbage collector setting:
// the replaced pipeline gains about 40 % from its first pass to its second, the analyser about
// 10 %).
//
// The two processes take turns in blocks of 500 lines (the first of a block turning from block to
// block and from round to round), each one's CPU time summed over its blocks. On this machine the
// same analyser's rate moves by up to 2x within a second (the processors are shared with other
// work), and whole passes timed one after the other put that swing into the ratio: three runs of
// seven rounds gave 1.21, 1.03 and 1.39 with nothing changed. Taking turns, both see the same
// machine. Each analyser has a process of its own so that neither pays for the other's garbage
// collection or compiler threads, which the process's CPU time counts, and each round's
// processes are new: analysers made anew in one long-lived process ran code the script engine had
// compiled in the rounds before, so only the first round's first pass was a fresh service's.
// Usage: node bench/analysis_speed.js (installs bench/previous-analysis's modules when missing)
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, fork } = require('child_process');

const previousDir = path.join(__dirname, 'previous-analysis');
if (!fs.existsSync(path.join(previousDir, 'node_modules')))
  execFileSync('npm', ['ci', '--no-audit', '--no-fund'], { cwd: previousDir, stdio: 'inherit' });
// Loaded only in the analyser's own process.
const current = () => require('../analysis-service/lib/analyzer');
const previous = () => require('./previous-analysis/analyzer');

// std::mt19937 seeded through std::seed_seq with one value, as Qt's QRandomGenerator(seed) is.
function mersenne(seed) {
  const n = 624;
  const v = new Uint32Array(n).fill(0x8b8b8b8b);
  const mixed = (x) => (x ^ (x >>> 27)) >>> 0;
  const p = 306, q = 317;
  for (let k = 0; k < n; k++) {
    const r1 = Math.imul(1664525, mixed(v[k] ^ v[(k + p) % n] ^ v[(k - 1 + n) % n])) >>> 0;
    const r2 = (r1 + (k === 0 ? 1 : k === 1 ? 1 + seed : k)) >>> 0;
    v[(k + p) % n] = (v[(k + p) % n] + r1) >>> 0;
    v[(k + q) % n] = (v[(k + q) % n] + r2) >>> 0;
    v[k] = r2;
  }
  for (let k = n; k < 2 * n; k++) {
    const r3 = Math.imul(1566083941, mixed((v[k % n] + v[(k + p) % n] + v[(k - 1) % n]) >>> 0)) >>> 0;
    const r4 = (r3 - (k % n)) >>> 0;
    v[(k + p) % n] ^= r3;
    v[(k + q) % n] ^= r4;
    v[k % n] = r4;
  }
  let index = n;
  return () => {
    if (index >= n) {
      for (let i = 0; i < n; i++) {
        const y = (v[i] & 0x80000000) | (v[(i + 1) % n] & 0x7fffffff);
        v[i] = v[(i + 397) % n] ^ (y >>> 1) ^ (y & 1 ? 0x9908b0df : 0);
      }
      index = 0;
    }
    let y = v[index++];
    y ^= y >>> 11;
    y ^= (y << 7) & 0x9d2c5680;
    y ^= (y << 15) & 0xefc60000;
    y ^= y >>> 18;
    return y >>> 0;
  };
}

// bench_analysis_throughput.cpp's generatedLines().
const WORDS = ['the', 'quick', 'brown', 'fox', 'jumps', 'over', 'lazy', 'dog', "don't", 'stop', 'hold', 'on', 'to',
  'that', 'feeling', 'street', 'light', 'people', 'just', 'a', 'small', 'town', 'girl', 'city', 'boy', 'born', 'and',
  'I', 'was', 'really', 'happy', 'when', 'she', 'said', "you'd", 'come', 'home', 'we', 'never', 'knew', 'what',
  'they', 'wanted', 'running', 'quickly', 'down', 'into', 'their', 'old', 'kitchen', 'because', 'nothing', 'mattered'];
function benchLines(count = 5000) {
  const next = mersenne(7);
  const bounded = (highest) => Number((BigInt(next()) * BigInt(highest)) >> 32n);
  const out = [];
  for (let i = 0; i < count; i++) {
    const words = [];
    for (let w = 0, n = 4 + bounded(10); w < n; w++) words.push(WORDS[bounded(WORDS.length)]);
    const line = words.join(' ');
    out.push(line[0].toUpperCase() + line.slice(1) + (bounded(4) === 0 ? '?' : '.'));
  }
  return out;
}

const lines = benchLines();
const cpuMicros = () => {
  const u = process.cpuUsage();
  return u.user + u.system;
};
const analyse = (analyzer, from, to) => {
  for (let i = from; i < to; i++) JSON.stringify({ data: analyzer.analyze(lines[i]) });
};

// One analyser's process: makes and warms it when started, then analyses the blocks it is sent
// and answers each with the CPU time it took.
if (process.argv[2] === 'analyser') {
  const kind = process.argv[3] === 'current' ? current() : previous();
  const analyzer = kind.createAnalyzer();
  analyse(analyzer, 0, 1000);
  process.on('message', ({ from, to }) => {
    const began = cpuMicros();
    analyse(analyzer, from, to);
    process.send(cpuMicros() - began);
  });
  process.send('ready');
  return;
}

const BLOCK = 500;
const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];

function startAnalyser(name) {
  // The analyser runs with the garbage collector's setting the launcher gives the service. The
  // replaced pipeline keeps node's default: with that setting it did no better here in processor
  // time (10,500-10,800 lines/s against 10,900-11,100 in two runs of nine rounds).
  const execArgv = name === 'current' ? ['--single-threaded-gc'] : [];
  const child = fork(__filename, ['analyser', name], { execArgv });
  const waiting = [];
  child.on('message', (m) => waiting.shift()(m));
  child.on('exit', (code) => {
    if (code) throw new Error(`the ${name} analyser's process ended with ${code}`);
  });
  const next = () => new Promise((resolve) => waiting.push(resolve));
  return { ready: next(), block: (from, to) => (child.send({ from, to }), next()), stop: () => child.kill() };
}

// Lines per second of one pass of each analyser over all the lines, taking turns by block.
async function passes(order, made, round) {
  const cpu = { current: 0, previous: 0 };
  for (let from = 0, block = 0; from < lines.length; from += BLOCK, block++) {
    for (let k = 0; k < 2; k++) {
      const name = order[(block + round + k) % 2];
      cpu[name] += await made[name].block(from, Math.min(from + BLOCK, lines.length));
    }
  }
  return { current: lines.length / (cpu.current / 1e6), previous: lines.length / (cpu.previous / 1e6) };
}

async function main() {
  const rounds = Math.max(1, Number.parseInt(process.env.ORVAN_BENCH_ROUNDS || '27', 10));
  const rates = { current: [], previous: [], currentAgain: [], previousAgain: [] };
  const order = ['current', 'previous'];
  for (let round = 0; round < rounds; round++) {
    const made = {};
    for (const name of order) made[name] = startAnalyser(name);
    for (const name of order) await made[name].ready;
    const first = await passes(order, made, round);
    const again = await passes(order, made, round + 1);
    for (const name of order) {
      rates[name].push(first[name]);
      rates[`${name}Again`].push(again[name]);
      made[name].stop();
    }
    console.log(
      `  round ${round + 1}: analyser ${rates.current[round].toFixed(0)} lines/s, previous ${rates.previous[round].toFixed(0)}` +
        ` (ratio ${(rates.current[round] / rates.previous[round]).toFixed(2)}); second pass ${rates.currentAgain[round].toFixed(0)}` +
        ` against ${rates.previousAgain[round].toFixed(0)} (ratio ${(rates.currentAgain[round] / rates.previousAgain[round]).toFixed(2)})`,
    );
  }
  const ratio = (a, b) => median(rates[a].map((v, i) => v / rates[b][i]));
  console.log(
    `analyser speed, ${lines.length} lines, medians of ${rounds} rounds, CPU time, a process each, turns of ${BLOCK} lines`,
  );
  console.log(`${os.cpus().length} processors, load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
  console.log(`  analyser : ${median(rates.current).toFixed(0)} lines/s (second pass ${median(rates.currentAgain).toFixed(0)})`);
  console.log(`  previous : ${median(rates.previous).toFixed(0)} lines/s (second pass ${median(rates.previousAgain).toFixed(0)})`);
  console.log(`GOAL analyser_rate_vs_previous ${ratio('current', 'previous').toFixed(2)} >= 1.15`);
  console.log(`GOAL analyser_second_pass_rate_vs_previous ${ratio('currentAgain', 'previousAgain').toFixed(2)} >= 1.15`);
}
main().catch((e) => {
  console.error(e);
  process.exit(1);
});
