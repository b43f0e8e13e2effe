#!/usr/bin/env node
'use strict';
// Lines per second of the analysis service's analyser against the pipeline it replaced
// (bench/previous-analysis: wink-nlp with wink-pos-tagger), in one Node process, without HTTP:
// the same 5,000 lines as bench_analysis_throughput (its generator, the same seed), each answer
// made into JSON as the service sends it. Every round makes both analysers anew, warms each on
// the first 1,000 lines (as the throughput bench warms a service) and times one pass over all
// 5,000 in CPU time, the two in alternating order; then a second pass of each, as a service that
// has run a while. Medians of the rounds (seven by default, ORVAN_BENCH_ROUNDS).
// Usage: node bench/analysis_speed.js (installs bench/previous-analysis's modules when missing)
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const previousDir = path.join(__dirname, 'previous-analysis');
if (!fs.existsSync(path.join(previousDir, 'node_modules')))
  execFileSync('npm', ['ci', '--no-audit', '--no-fund'], { cwd: previousDir, stdio: 'inherit' });
const current = require('../analysis-service/lib/analyzer');
const previous = require('./previous-analysis/analyzer');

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
// Lines per second of one pass.
function pass(analyzer) {
  const began = cpuMicros();
  for (const line of lines) JSON.stringify({ data: analyzer.analyze(line) });
  return lines.length / ((cpuMicros() - began) / 1e6);
}
function fresh(kind) {
  const analyzer = kind.createAnalyzer();
  for (let i = 0; i < 1000; i++) JSON.stringify({ data: analyzer.analyze(lines[i]) });
  return analyzer;
}
const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];

const rounds = Math.max(1, Number.parseInt(process.env.ORVAN_BENCH_ROUNDS || '7', 10));
const rates = { current: [], previous: [], currentAgain: [], previousAgain: [] };
for (let round = 0; round < rounds; round++) {
  const order = round % 2 === 0 ? ['current', 'previous'] : ['previous', 'current'];
  const made = {};
  for (const name of order) {
    made[name] = fresh(name === 'current' ? current : previous);
    rates[name].push(pass(made[name]));
  }
  for (const name of order) rates[`${name}Again`].push(pass(made[name]));
  console.log(
    `  round ${round + 1}: analyser ${rates.current[round].toFixed(0)} lines/s, previous ${rates.previous[round].toFixed(0)}` +
      ` (ratio ${(rates.current[round] / rates.previous[round]).toFixed(2)}); second pass ${rates.currentAgain[round].toFixed(0)}` +
      ` against ${rates.previousAgain[round].toFixed(0)} (ratio ${(rates.currentAgain[round] / rates.previousAgain[round]).toFixed(2)})`,
  );
}
const ratio = (a, b) => median(rates[a].map((v, i) => v / rates[b][i]));
console.log(`analyser speed, ${lines.length} lines, medians of ${rounds} rounds, CPU time, one process`);
console.log(`${os.cpus().length} processors, load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
console.log(`  analyser : ${median(rates.current).toFixed(0)} lines/s (second pass ${median(rates.currentAgain).toFixed(0)})`);
console.log(`  previous : ${median(rates.previous).toFixed(0)} lines/s (second pass ${median(rates.previousAgain).toFixed(0)})`);
console.log(`GOAL analyser_rate_vs_previous ${ratio('current', 'previous').toFixed(2)} >= 1.15`);
console.log(`GOAL analyser_second_pass_rate_vs_previous ${ratio('currentAgain', 'previousAgain').toFixed(2)} >= 1.15`);
