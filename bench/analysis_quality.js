#!/usr/bin/env node
'use strict';
// Tagging quality of the analysis service against a treebank with gold tags (CoNLL-U).
// Every sentence goes through the running service over HTTP. Counted over all gold tokens (a
// token that does not line up with a service token counts as wrong):
//   - the learner's abbreviation: the application's rule on the service's (tag, dep) against the
//     same rule on the gold (tag, mapped dependency label), over gold word tokens (primary);
//   - Penn Treebank and UPOS accuracy;
//   - the share of gold tokens that line up; the overlay's look-up coverage: the words the
//     overlay shows (its own split, word tokens joined by apostrophes) that find an abbreviation.
// Before the trained tagger (wink-nlp with wink-pos-tagger) the development split gave UPOS 0.880,
// Penn 0.853, abbreviation 0.898, alignment 0.981.
// Usage: node bench/analysis_quality.js [treebank.conllu] (default: the development split of the
// treebank folder, ORVAN_TREEBANK_DIR or shared/data/ud-ewt above the repository)
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');

const { readConllu, findTreebank } = require('../analysis-service/train/conllu');

const TREEBANK = process.argv[2] || path.join(findTreebank() || '.', 'en_ewt-ud-dev.conllu');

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

// The words that can join a clause to another (NlpLabels::subordinators).
const SUBORDINATORS = new Set([
  'after', 'although', 'as', 'because', 'before', 'if', 'lest', 'once', 'since', 'so', 'than', 'that', 'though',
  'till', 'til', 'unless', 'until', 'when', 'whenever', 'where', 'whereas', 'wherever', 'whether', 'while', 'whilst',
  'cos', 'cause', 'coz', 'bc', 'b/c',
]);

// The application's rule (the same table as NlpLabels::actualFunctionByDep): an IN word that
// joins clauses and that the tagger marks as a subordinating conjunction (SCONJ or "mark") is a
// conjunction.
function abbrOf(dep, tag, pos, word) {
  const own = (fallback) => TAG_ABBR[tag] || fallback;
  if (tag === 'IN' && (pos === 'SCONJ' || dep === 'mark') && SUBORDINATORS.has(String(word).toLowerCase()))
    return 'conj.';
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

// The overlay's lookup of a shown word's abbreviation among the line's rows (as
// SubtitleTokens::pickSelectionAbbreviation): one token by occurrence; a word the analysis split
// ("can't" as "ca" "n't") by the n-th run of rows that spells it, its first row that is no clitic;
// a piece of one analysed token ("com" of "www.example.com") by that token's row.
const CLITICS = new Set(['nt', 's', 're', 've', 'll', 'd', 'm', 'na', 'ta']);
const normal = (t) => t.toLowerCase().replace(/[^a-z0-9_]/g, '');

function overlayTokens(text) {
  return text.match(/\b\w+\b|[^\w\s]|\s+/g) || [];
}

// [first, last] token indexes of each shown word: word tokens joined by apostrophes.
function shownWords(tokens) {
  const isWord = (t) => /^\w+$/.test(t);
  const out = [];
  for (let i = 0; i < tokens.length; i++) {
    if (!isWord(tokens[i])) continue;
    let last = i;
    while (last + 2 < tokens.length && /^['’]$/.test(tokens[last + 1]) && isWord(tokens[last + 2])) last += 2;
    out.push([i, last]);
    i = last;
  }
  return out;
}

function lookUp(rows, tokens, words, k) {
  const [first, last] = words[k];
  const usable = rows.filter((r) => r.word.trim() !== '' && r.abbr.trim() !== '');
  if (first === last) {
    const target = tokens[first].toLowerCase();
    const same = usable.filter((r) => r.word === target);
    if (same.length === 1) return same[0].abbr;
    const n = tokens.slice(0, first).filter((t) => t.toLowerCase() === target).length;
    if (n < same.length) return same[n].abbr;
  }
  const spelled = ([a, b]) => normal(tokens.slice(a, b + 1).join(''));
  const target = spelled(words[k]);
  const rowWords = usable.map((r) => normal(r.word));
  const runs = [];
  for (let i = 0; i < usable.length; ) {
    let spelling = '';
    let end = -1;
    for (let j = i; j < usable.length && spelling.length < target.length && rowWords[j] !== ''; j++) {
      spelling += rowWords[j];
      if (!target.startsWith(spelling)) break;
      if (spelling === target) end = j;
    }
    if (end < 0) i++;
    else {
      runs.push([i, end]);
      i = end + 1;
    }
  }
  const n = words.slice(0, k).filter((w) => spelled(w) === target).length;
  if (n >= runs.length) {
    const pieces = usable.flatMap((r) => {
      const parts = r.word.toLowerCase().split(/[^a-z0-9_]+/).filter((p) => p !== '');
      return parts.length > 1 ? parts.filter((p) => p === target).map(() => r.abbr) : [];
    });
    return n < pieces.length ? pieces[n] : null;
  }
  const [a, b] = runs[n];
  for (let j = a; j <= b; j++) if (!CLITICS.has(rowWords[j])) return usable[j].abbr;
  return usable[a].abbr;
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

// Seconds the service's analyzer takes to load its model in this process, median of three.
function loadSeconds() {
  const { createAnalyzer } = require('../analysis-service/lib/analyzer');
  const times = [];
  for (let i = 0; i < 3; i++) {
    const began = process.hrtime.bigint();
    createAnalyzer().analyze('Ready.');
    times.push(Number(process.hrtime.bigint() - began) / 1e9);
  }
  return times.sort((a, b) => a - b)[1];
}

async function main() {
  const load = loadSeconds();
  const sentences = readConllu(TREEBANK).map((s) => ({ text: s.text, tokens: s.words }));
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
          if (mine && abbrOf(mine.dep, mine.tag, mine.pos, mine.token) === abbrOf(t.dep, t.xpos, t.upos, t.form))
            abbrRight++;
        }
      });
      // The overlay splits the line itself and looks each shown word up among the line's rows.
      const rows = answer
        .filter((t) => t.pos !== 'PUNCT')
        .map((t) => ({ word: t.token.replace(/^[^\w]+|[^\w]+$/g, '').toLowerCase(), abbr: abbrOf(t.dep, t.tag, t.pos, t.token) }))
        .filter((r) => r.word !== '');
      const tokens = overlayTokens(s.text);
      const shown = shownWords(tokens);
      shown.forEach((w, k) => {
        if (!/[A-Za-z]/.test(tokens.slice(w[0], w[1] + 1).join(''))) return;
        overlayWords++;
        if (lookUp(rows, tokens, shown, k)) overlayFound++;
      });
    }
    const f = (x) => x.toFixed(3);
    console.log(`sentences ${sentences.length}, gold tokens ${gold}, gold word tokens ${words}`);
    console.log(`${os.cpus().length} processors, load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
    console.log(`GOAL upos_accuracy ${f(upos / gold)} >= 0.95`);
    console.log(`GOAL penn_accuracy ${f(penn / gold)} >= 0.945`);
    console.log(`GOAL abbreviation_accuracy ${f(abbrRight / words)} >= 0.96`);
    console.log(`GOAL token_alignment ${f(aligned / gold)} >= 0.995`);
    console.log(`GOAL overlay_lookup_coverage ${f(overlayFound / overlayWords)} >= 0.99`);
    console.log(`GOAL model_load_seconds ${load.toFixed(2)} <= 2`);
  } finally {
    agent.destroy();
    service.kill('SIGKILL');
  }
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
