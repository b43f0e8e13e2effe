#!/usr/bin/env node
'use strict';
// Tagging quality of the analysis service against a treebank with gold tags (CoNLL-U).
// Every sentence goes through the running service over HTTP. Counted over all gold tokens (a
// token that does not line up with a service token counts as wrong):
//   - the learner's abbreviation: the application's rule on the service's (tag, dep) against the
//     same rule on the gold (tag, mapped dependency label), over gold word tokens (primary);
//   - Penn Treebank and UPOS accuracy;
//   - the share of gold tokens that line up; the overlay's look-up coverage.
// Usage: node bench/analysis_quality.js [treebank.conllu]
const fs = require('fs');
const http = require('http');
const net = require('net');
const path = require('path');
const { spawn } = require('child_process');

const TREEBANK = process.argv[2] || path.join(__dirname, '..', '..', 'shared', 'data', 'ud-ewt', 'en_ewt-ud-dev.conllu');
const BASELINE_ABBR = 0.894; // measured off the shelf

const TAG_ABBR = {
  NN: 'n.', NNS: 'n.', NNP: 'n.', NNPS: 'n.', VB: 'v.', VBD: 'v.', VBG: 'v.', VBN: 'v.', VBP: 'v.', VBZ: 'v.',
  JJ: 'adj.', JJR: 'adj.', JJS: 'adj.', RB: 'adv.', RBR: 'adv.', RBS: 'adv.', PRP: 'pron.', 'PRP$': 'pron.',
  WP: 'pron.', 'WP$': 'pron.', DT: 'det.', PDT: 'det.', WDT: 'det.', CC: 'conj.', IN: 'prep.', TO: 'prep.',
  MD: 'modal', CD: 'num.', EX: 'exist.', FW: 'fw.', LS: 'ls.', POS: 'poss.', RP: 'part.', SYM: 'sym.', UH: 'intj.',
  '.': 'punc.', ',': 'punc.', ':': 'punc.', '``': 'quote', "''": 'quote', '-LRB-': 'punc.', '-RRB-': 'punc.',
  '-LSB-': 'punc.', '-RSB-': 'punc.', '-LCB-': 'punc.', '-RCB-': 'punc.', $: 'currency', '#': 'hash', WRB: 'adv.',
  NFP: 'punc.', _SP: 'space', AFX: 'affix', HYPH: 'hyph.', ADD: 'add.', GW: 'gw', XX: 'x',
};
const ARGS = new Set(['nsubj', 'nsubjpass', 'csubj', 'csubjpass', 'dobj', 'iobj', 'pobj']);
const NOUNS = new Set(['NN', 'NNS', 'NNP', 'NNPS']);
const PRONS = new Set(['PRP', 'PRP$', 'WP', 'WP$']);
const VERBS = new Set(['VB', 'VBD', 'VBG', 'VBN', 'VBP', 'VBZ']);

// The application's rule (the same table as NlpLabels::actualFunctionByDep).
function abbrOf(dep, tag) {
  const own = (fallback) => TAG_ABBR[tag] || fallback;
  if (!dep) return own('x');
  if (dep === 'amod' || dep === 'acomp') return 'adj.';
  if (ARGS.has(dep)) {
    if (NOUNS.has(tag)) return 'n.';
    if (PRONS.has(tag)) return 'pron.';
    if (tag === 'VBG') return 'n.';
    return own('x');
  }
  if (dep === 'advmod') return own('adv.');
  if (dep === 'det') return own('det.');
  if (dep === 'prep') return own('prep.');
  if (dep === 'cc' || dep === 'mark') return own('conj.');
  if (dep === 'ROOT') {
    if (VERBS.has(tag)) return 'v.';
    if (NOUNS.has(tag)) return 'n.';
    return own('x');
  }
  return own('x');
}

// Universal Dependencies relations in the labels the rule knows.
function mapDep(deprel) {
  const base = deprel.split(':')[0];
  if (deprel === 'nsubj:pass') return 'nsubjpass';
  if (deprel === 'csubj:pass') return 'csubjpass';
  if (base === 'obj') return 'dobj';
  if (base === 'obl' || base === 'nmod') return 'pobj';
  if (base === 'case') return 'prep';
  if (base === 'root') return 'ROOT';
  return base;
}

function readTreebank(file) {
  const sentences = [];
  let current = null;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (line.startsWith('# text = ')) current = { text: line.slice(9), tokens: [] };
    else if (line.trim() === '') {
      if (current && current.tokens.length) sentences.push(current);
      current = null;
    } else if (current && !line.startsWith('#')) {
      const c = line.split('\t');
      if (c[0].includes('-') || c[0].includes('.')) continue;
      current.tokens.push({ form: c[1], upos: c[3], xpos: c[4], dep: mapDep(c[7]) });
    }
  }
  return sentences;
}

// Character spans of tokens found in order in the text.
function spans(text, forms) {
  let at = 0;
  return forms.map((f) => {
    const i = text.indexOf(f, at);
    if (i < 0) return null;
    at = i + f.length;
    return `${i}:${at}`;
  });
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function get(agent, port, target) {
  return new Promise((resolve, reject) => {
    http
      .get({ host: '127.0.0.1', port, path: target, agent }, (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (c) => (body += c));
        res.on('end', () => resolve({ status: res.statusCode, body }));
      })
      .on('error', reject);
  });
}

function encode(text) {
  return encodeURIComponent(text).replace(/%20/g, '+').replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

async function main() {
  const sentences = readTreebank(TREEBANK);
  const port = await freePort();
  const service = spawn(process.execPath, [path.join(__dirname, '..', 'analysis-service', 'server.js')], {
    env: { ...process.env, HOST: '127.0.0.1', PORT: String(port) },
    stdio: 'ignore',
  });
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  try {
    for (let i = 0; ; i++) {
      try {
        if ((await get(agent, port, '/health')).status === 200) break;
      } catch (e) {
        /* starting */
      }
      if (i > 600) throw new Error('service not ready');
      await new Promise((r) => setTimeout(r, 50));
    }
    let gold = 0, aligned = 0, penn = 0, upos = 0, words = 0, abbrRight = 0, overlayWords = 0, overlayFound = 0;
    for (const s of sentences) {
      const answer = JSON.parse((await get(agent, port, '/analyze?text=' + encode(s.text))).body).data;
      const ours = new Map();
      spans(s.text, answer.map((t) => t.token)).forEach((span, k) => span && ours.set(span, answer[k]));
      const goldSpans = spans(s.text, s.tokens.map((t) => t.form));
      s.tokens.forEach((t, k) => {
        gold++;
        const mine = goldSpans[k] && ours.get(goldSpans[k]);
        if (mine) aligned++;
        if (mine && mine.tag === t.xpos) penn++;
        if (mine && mine.pos === t.upos) upos++;
        if (t.upos !== 'PUNCT') {
          words++;
          if (mine && abbrOf(mine.dep, mine.tag) === abbrOf(t.dep, t.xpos)) abbrRight++;
        }
      });
      // The overlay splits the line itself and looks each word up among the line's rows.
      const rowWords = new Set(
        answer.filter((t) => t.pos !== 'PUNCT').map((t) => t.token.replace(/^[^\w]+|[^\w]+$/g, '').toLowerCase()),
      );
      for (const w of s.text.match(/\b\w+\b/g) || []) {
        if (!/[A-Za-z]/.test(w)) continue;
        overlayWords++;
        if (rowWords.has(w.toLowerCase())) overlayFound++;
      }
    }
    const f = (x) => x.toFixed(3);
    console.log(`sentences ${sentences.length}, gold tokens ${gold}, gold word tokens ${words}`);
    console.log(`aligned share ${f(aligned / gold)}`);
    console.log(`Penn accuracy ${f(penn / gold)}, UPOS accuracy ${f(upos / gold)}`);
    console.log(`overlay lookup coverage ${f(overlayFound / overlayWords)}`);
    console.log(`GOAL abbreviation_accuracy ${f(abbrRight / words)} >= ${BASELINE_ABBR}`);
  } finally {
    agent.destroy();
    service.kill('SIGKILL');
  }
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
