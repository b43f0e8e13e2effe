'use strict';
// The features of the tagger and of the labeller, as 32-bit numbers: each is a template number
// mixed with hashes of the texts it looks at (a word, a suffix, the tag before), so no feature
// text is ever built. Training and tagging use these same functions, so a number means the same
// in both. Two different features that meet on one number simply share their weights.

function hashText(text) {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return h >>> 0;
}

function mix(a, b) {
  let h = Math.imul((a ^ Math.imul(b, 0x9e3779b1)) >>> 0, 0x85ebca77);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  h ^= h >>> 16;
  return h >>> 0;
}

// Hashes of short texts met again and again (tags, labels, shapes).
const memo = new Map();
function hashOf(text) {
  let h = memo.get(text);
  if (h === undefined) {
    h = hashText(text);
    if (memo.size < 10000) memo.set(text, h);
  }
  return h;
}

// The form of a word with letters and digits folded to classes, runs collapsed: "McDonald's"
// gives "XxXx'x", "3.50" gives "d.d".
function shapeOf(word) {
  let out = '';
  let last = '';
  for (const ch of word) {
    let c;
    if (ch >= 'a' && ch <= 'z') c = 'x';
    else if (ch >= 'A' && ch <= 'Z') c = 'X';
    else if (ch >= '0' && ch <= '9') c = 'd';
    else if (ch.toLowerCase() !== ch.toUpperCase()) c = ch === ch.toLowerCase() ? 'x' : 'X';
    else c = ch;
    if (c !== last) out += c;
    last = c;
    if (out.length > 8) break;
  }
  return out;
}

// Words as the features see them: lower case, digits folded, so every number of a shape is one word.
function normalise(word) {
  const lower = word.toLowerCase();
  if (/\d/.test(lower) && !/^[a-z]+$/.test(lower)) return lower.replace(/\d/g, '0');
  return lower;
}

// Stand-ins for the tokens before the first and after the last (two on each side).
const PAD = 2;
const BEFORE = [hashText('<s2>'), hashText('<s>')];
const AFTER = [hashText('</s>'), hashText('</s2>')];

function padded(values) {
  return [...BEFORE, ...values, ...AFTER];
}

// Per-sentence facts shared by every token's features. known: { ambiguity: Map word -> its tags
// in the treebank, cases: Map word -> how the treebank writes it ("l" lower case, "C" capitalised,
// "m" both), lexicon: lib/lexicon.js }. joined[i]: token i follows token i - 1 with no blank
// between them (a hyphen inside "well-known" against a dash between blanks, an opening against a
// closing quote).
function prepare(words, known, joined = []) {
  const n = words.length;
  // Per token: 1 joined to the token before, 2 to the token after.
  const glue = new Array(n);
  for (let i = 0; i < n; i++) glue[i] = (i > 0 && joined[i] ? 1 : 0) | (i + 1 < n && joined[i + 1] ? 2 : 0);
  const info = words.map((w) => wordInfo(w, known));
  const norm = info.map((x) => x.norm);
  // A line written in capitals or with every word capitalised says little by its capitals.
  let letters = 0, capitals = 0;
  for (const w of words)
    if (/^[A-Za-z]/.test(w)) {
      letters++;
      if (w[0] >= 'A' && w[0] <= 'Z') capitals++;
    }
  const headline = letters >= 3 && capitals / letters > 0.6;
  return {
    n,
    words,
    norm,
    headline,
    word: padded(info.map((x) => x.word)),
    suffix3: padded(info.map((x) => x.suffix3)),
    amb: padded(info.map((x) => x.amb)),
    lex: padded(info.map((x) => x.lex)),
    shape: info.map((x) => x.shape),
    glue,
    cases: info.map((x) => x.cases),
  };
}

// What the features read of a word, kept per word and word lists (a store that starts afresh
// when full).
const infos = new WeakMap();
function wordInfo(word, known) {
  let store = infos.get(known);
  if (!store) infos.set(known, (store = new Map()));
  let info = store.get(word);
  if (info) return info;
  const norm = normalise(word);
  info = {
    norm,
    word: hashText(norm),
    suffix3: hashText(norm.slice(-3)),
    amb: hashOf(known.ambiguity.get(norm) || '?'),
    lex: hashOf(known.lexicon.feature(word) || '-'),
    shape: hashOf(shapeOf(word)),
    cases: hashOf(known.cases.get(norm) || '?'),
  };
  if (store.size >= 50000) store.clear();
  store.set(word, info);
  return info;
}

// Template numbers.
let next = 1;
const T = {};
for (const name of [
  'b', 'w', 's1', 's2', 's3', 's4', 's5', 'p1', 'p2', 'p3', 'p4', 'sh', 'a0', 'raw', 'lx', 'lxs', 'hyph',
  't1', 't2', 't1w', 'wm1', 'wm2', 'wp1', 'wp2', 'wwm', 'wwp', 'sm1', 'sp1', 'ap1', 'ap2', 'aa', 't1a', 't1a0',
  'lxp1', 'cs', 'hl', 'first', 'cap', 'gw', 'gs',
  'Lb', 'Lw', 'Lt', 'Lwt', 'Ls3', 'Ltm1', 'Ltp1', 'Ltmp', 'Ltm2', 'Ltp2', 'Ltp3', 'Lwm1', 'Lwp1', 'Ll1', 'Ll2',
  'Ll1w', 'Llv', 'Lrv', 'Llrv', 'Llvw', 'Lpos',
]) {
  T[name] = next++;
}

// Features of token i that depend on its text alone (the tagger keeps their sum per word).
function wordFeatures(s, i, out) {
  const w = s.norm[i];
  const raw = s.words[i];
  const k = i + PAD;
  out.push(
    mix(T.b, 0),
    mix(T.w, s.word[k]),
    mix(T.s1, hashText(w.slice(-1))),
    mix(T.s2, hashText(w.slice(-2))),
    mix(T.s3, s.suffix3[k]),
    mix(T.s4, hashText(w.slice(-4))),
    mix(T.s5, hashText(w.slice(-5))),
    mix(T.p1, hashText(w.slice(0, 1))),
    mix(T.p2, hashText(w.slice(0, 2))),
    mix(T.p3, hashText(w.slice(0, 3))),
    mix(T.p4, hashText(w.slice(0, 4))),
    mix(T.sh, s.shape[i]),
    mix(T.a0, s.amb[k]),
    mix(T.raw, hashText(raw)),
    mix(T.lx, s.lex[k]),
    mix(mix(T.lxs, s.lex[k]), hashText(w.slice(-2))),
  );
  if (raw.includes('-')) out.push(mix(T.hyph, 0));
  return out;
}

// Features of token i that depend on its neighbours and on the fine tags chosen before it.
function contextFeatures(s, i, tags, out) {
  const k = i + PAD;
  const p1 = i > 0 ? hashOf(tags[i - 1]) : BEFORE[1];
  const p2 = i > 1 ? hashOf(tags[i - 2]) : BEFORE[1];
  const raw = s.words[i];
  const upper = raw[0] >= 'A' && raw[0] <= 'Z';
  out.push(
    mix(T.t1, p1),
    mix(mix(T.t2, p2), p1),
    mix(mix(T.t1w, p1), s.word[k]),
    mix(T.wm1, s.word[k - 1]),
    mix(T.wm2, s.word[k - 2]),
    mix(T.wp1, s.word[k + 1]),
    mix(T.wp2, s.word[k + 2]),
    mix(mix(T.wwm, s.word[k - 1]), s.word[k]),
    mix(mix(T.wwp, s.word[k]), s.word[k + 1]),
    mix(T.sm1, s.suffix3[k - 1]),
    mix(T.sp1, s.suffix3[k + 1]),
    mix(T.ap1, s.amb[k + 1]),
    mix(T.ap2, s.amb[k + 2]),
    mix(mix(T.aa, s.amb[k]), s.amb[k + 1]),
    mix(mix(T.t1a, p1), s.amb[k + 1]),
    mix(mix(T.t1a0, p1), s.amb[k]),
    mix(T.lxp1, s.lex[k + 1]),
    mix(mix(T.cs, s.cases[i]), (upper ? 1 : 0) | (i === 0 ? 2 : 0) | (s.headline ? 4 : 0)),
    mix(mix(T.hl, s.headline ? 1 : 0), s.shape[i]),
  );
  out.push(mix(mix(T.gw, s.word[k]), s.glue[i]), mix(mix(T.gs, s.shape[i]), s.glue[i]));
  if (i === 0) out.push(mix(T.first, s.shape[i]));
  else if (raw !== s.norm[i]) out.push(mix(T.cap, raw[0] !== s.norm[i][0] ? 1 : 2));
  return out;
}

function taggerFeatures(s, i, tags) {
  return contextFeatures(s, i, tags, wordFeatures(s, i, []));
}

const VERB_TAGS = new Set(['VB', 'VBD', 'VBG', 'VBN', 'VBP', 'VBZ', 'MD']);

// Features of token i for its dependency label, given every token's fine tag (tagHashes: their
// hashes, padded like the words) and the labels chosen for the tokens before it.
function labellerFeatures(s, tags, tagHashes, i, labels) {
  const k = i + PAD;
  const t = tagHashes[k];
  const l1 = i > 0 ? hashOf(labels[i - 1]) : BEFORE[1];
  const l2 = i > 1 ? hashOf(labels[i - 2]) : BEFORE[1];
  let left = -1;
  for (let j = i - 1; j >= 0; j--)
    if (VERB_TAGS.has(tags[j])) {
      left = j;
      break;
    }
  let right = -1;
  for (let j = i + 1; j < s.n; j++)
    if (VERB_TAGS.has(tags[j])) {
      right = j;
      break;
    }
  const bucket = (d) => (d > 5 ? 6 : d);
  const lv = left < 0 ? 0 : mix(tagHashes[left + PAD], bucket(i - left));
  const rv = right < 0 ? 0 : mix(tagHashes[right + PAD], bucket(right - i));
  return [
    mix(T.Lb, 0),
    mix(T.Lw, s.word[k]),
    mix(T.Lt, t),
    mix(mix(T.Lwt, s.word[k]), t),
    mix(mix(T.Ls3, s.suffix3[k]), t),
    mix(mix(T.Ltm1, tagHashes[k - 1]), t),
    mix(mix(T.Ltp1, t), tagHashes[k + 1]),
    mix(mix(mix(T.Ltmp, tagHashes[k - 1]), t), tagHashes[k + 1]),
    mix(mix(mix(T.Ltm2, tagHashes[k - 2]), tagHashes[k - 1]), t),
    mix(mix(mix(T.Ltp2, t), tagHashes[k + 1]), tagHashes[k + 2]),
    mix(mix(mix(mix(T.Ltp3, t), tagHashes[k + 1]), tagHashes[k + 2]), i + 3 < s.n ? hashOf(tags[i + 3]) : AFTER[1]),
    mix(mix(T.Lwm1, s.word[k - 1]), t),
    mix(mix(T.Lwp1, t), s.word[k + 1]),
    mix(mix(T.Ll1, l1), t),
    mix(mix(mix(T.Ll2, l2), l1), t),
    mix(mix(T.Ll1w, l1), s.word[k]),
    mix(mix(T.Llv, lv), t),
    mix(mix(T.Lrv, rv), t),
    mix(mix(T.Llrv, (left < 0 ? 0 : 1) | (right < 0 ? 0 : 2)), t),
    mix(mix(T.Llvw, left < 0 ? 0 : s.word[left + PAD]), t),
    mix(mix(T.Lpos, i === 0 ? 1 : i === s.n - 1 ? 2 : 3), t),
  ];
}

function tagHashesOf(tags) {
  return padded(tags.map(hashOf));
}

// joined[i] of tokens found in order in their text: token i follows token i - 1 with no blank
// between them.
function joinedIn(text, words) {
  const joined = new Array(words.length).fill(false);
  let end = -1;
  words.forEach((w, i) => {
    const at = text.indexOf(w, Math.max(end, 0));
    if (at < 0) return;
    joined[i] = i > 0 && at === end;
    end = at + w.length;
  });
  return joined;
}

module.exports = {
  joinedIn,
  shapeOf,
  normalise,
  prepare,
  wordFeatures,
  contextFeatures,
  taggerFeatures,
  labellerFeatures,
  tagHashesOf,
  hashText,
};
