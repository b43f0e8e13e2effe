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
  const norm = new Array(n);
  const shape = new Array(n);
  const cases = new Array(n);
  // Per token: 1 joined to the token before, 2 to the token after.
  const glue = new Array(n);
  const word = new Array(n + 2 * PAD);
  const suffix3 = new Array(n + 2 * PAD);
  const amb = new Array(n + 2 * PAD);
  const lex = new Array(n + 2 * PAD);
  for (const values of [word, suffix3, amb, lex]) {
    values[0] = BEFORE[0];
    values[1] = BEFORE[1];
    values[n + PAD] = AFTER[0];
    values[n + PAD + 1] = AFTER[1];
  }
  // A line written in capitals or with every word capitalised says little by its capitals.
  let letters = 0, capitals = 0;
  for (let i = 0; i < n; i++) {
    const w = words[i];
    glue[i] = (i > 0 && joined[i] ? 1 : 0) | (i + 1 < n && joined[i + 1] ? 2 : 0);
    const info = wordInfo(w, known);
    norm[i] = info.norm;
    shape[i] = info.shape;
    cases[i] = info.cases;
    word[i + PAD] = info.word;
    suffix3[i + PAD] = info.suffix3;
    amb[i + PAD] = info.amb;
    lex[i + PAD] = info.lex;
    const first = w.charCodeAt(0);
    if ((first >= 65 && first <= 90) || (first >= 97 && first <= 122)) {
      letters++;
      if (first <= 90) capitals++;
    }
  }
  const headline = letters >= 3 && capitals / letters > 0.6;
  return { n, words, norm, headline, word, suffix3, amb, lex, shape, glue, cases };
}

// The sentence s (as prepare gives it) read from its end: the same as prepare gives for its
// words reversed with the joined flags reversed.
function reverseSentence(s) {
  const n = s.n;
  const back = (values) => {
    const out = new Array(n);
    for (let i = 0; i < n; i++) out[i] = values[n - 1 - i];
    return out;
  };
  const backPadded = (values) => {
    const out = new Array(n + 2 * PAD);
    out[0] = BEFORE[0];
    out[1] = BEFORE[1];
    for (let i = 0; i < n; i++) out[i + PAD] = values[n - 1 - i + PAD];
    out[n + PAD] = AFTER[0];
    out[n + PAD + 1] = AFTER[1];
    return out;
  };
  const glue = new Array(n);
  for (let i = 0; i < n; i++) {
    const g = s.glue[n - 1 - i];
    glue[i] = ((g & 1) << 1) | ((g & 2) >> 1);
  }
  return {
    n,
    words: back(s.words),
    norm: back(s.norm),
    headline: s.headline,
    word: backPadded(s.word),
    suffix3: backPadded(s.suffix3),
    amb: backPadded(s.amb),
    lex: backPadded(s.lex),
    shape: back(s.shape),
    glue,
    cases: back(s.cases),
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

// Features of token i that depend on its neighbours and on the fine tags chosen before it. The
// groups below are what the tagger can keep per word or per pair of tags (lib/tagger.js); their
// union, in this order, is what training sees.
function contextFeatures(s, i, tags, out) {
  const k = i + PAD;
  const p1 = i > 0 ? hashOf(tags[i - 1]) : BEFORE[1];
  const p2 = i > 1 ? hashOf(tags[i - 2]) : BEFORE[1];
  tagFeatures(p1, s.word[k], s.amb[k], out);
  tagPairFeatures(p2, p1, out);
  beforeFeatures(s.word[k - 1], s.suffix3[k - 1], out);
  before2Features(s.word[k - 2], out);
  afterFeatures(s.word[k + 1], s.suffix3[k + 1], s.amb[k + 1], s.lex[k + 1], out);
  after2Features(s.word[k + 2], s.amb[k + 2], out);
  neighbourFeatures(s, k, p1, out);
  ownFeatures(s, i, out);
  return out;
}

// The tag before (p1) with the token's own word (word, its ambiguity class amb).
function tagFeatures(p1, word, amb, out) {
  out.push(mix(T.t1, p1), mix(mix(T.t1w, p1), word), mix(mix(T.t1a0, p1), amb));
  return out;
}

// The two tags before.
function tagPairFeatures(p2, p1, out) {
  out.push(mix(mix(T.t2, p2), p1));
  return out;
}

// The word before the token, by its word and suffix hashes.
function beforeFeatures(word, suffix3, out) {
  out.push(mix(T.wm1, word), mix(T.sm1, suffix3));
  return out;
}

// The word two before the token.
function before2Features(word, out) {
  out.push(mix(T.wm2, word));
  return out;
}

// The word after the token.
function afterFeatures(word, suffix3, amb, lex, out) {
  out.push(mix(T.wp1, word), mix(T.sp1, suffix3), mix(T.ap1, amb), mix(T.lxp1, lex));
  return out;
}

// The word two after the token.
function after2Features(word, amb, out) {
  out.push(mix(T.wp2, word), mix(T.ap2, amb));
  return out;
}

// Pairs of the token's word with its neighbours', and the tag before with the next word's class.
function neighbourFeatures(s, k, p1, out) {
  out.push(
    mix(mix(T.wwm, s.word[k - 1]), s.word[k]),
    mix(mix(T.wwp, s.word[k]), s.word[k + 1]),
    mix(mix(T.aa, s.amb[k]), s.amb[k + 1]),
    mix(mix(T.t1a, p1), s.amb[k + 1]),
  );
  return out;
}

// The token's own case, shape and glue, which depend on its word and on ownFlags(s, i) alone.
function ownFeatures(s, i, out) {
  const k = i + PAD;
  const raw = s.words[i];
  const upper = raw[0] >= 'A' && raw[0] <= 'Z';
  out.push(
    mix(mix(T.cs, s.cases[i]), (upper ? 1 : 0) | (i === 0 ? 2 : 0) | (s.headline ? 4 : 0)),
    mix(mix(T.hl, s.headline ? 1 : 0), s.shape[i]),
  );
  out.push(mix(mix(T.gw, s.word[k]), s.glue[i]), mix(mix(T.gs, s.shape[i]), s.glue[i]));
  if (i === 0) out.push(mix(T.first, s.shape[i]));
  else if (raw !== s.norm[i]) out.push(mix(T.cap, raw[0] !== s.norm[i][0] ? 1 : 2));
  return out;
}

// What ownFeatures reads of the token's place in the line, as a number below 16.
function ownFlags(s, i) {
  return s.glue[i] | (i === 0 ? 4 : 0) | (s.headline ? 8 : 0);
}

function taggerFeatures(s, i, tags) {
  return contextFeatures(s, i, tags, wordFeatures(s, i, []));
}

const VERB_TAGS = new Set(['VB', 'VBD', 'VBG', 'VBN', 'VBP', 'VBZ', 'MD']);

// Features of token i for its dependency label, given every token's fine tag (tagHashes: their
// hashes, padded like the words) and the labels chosen for the tokens before it. As with the
// tagger, the groups are what the labeller can keep per word and tag, per run of tags and per
// pair of labels.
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
  const out = [];
  labellerWordFeatures(s.word[k], s.suffix3[k], t, placeOf(s, i), out);
  labellerTagFeatures(tagHashes[k - 2], tagHashes[k - 1], t, tagHashes[k + 1], tagHashes[k + 2], thirdAfter(tags, i, s.n), out);
  labellerLabelFeatures(l2, l1, t, out);
  labellerBeforeWordFeatures(s.word[k - 1], t, out);
  labellerAfterWordFeatures(t, s.word[k + 1], out);
  labellerLabelWordFeatures(l1, s.word[k], out);
  labellerVerbFeatures(verbNear(tagHashes, left, i - left), verbNear(tagHashes, right, right - i), left, right, t, out);
  labellerVerbWordFeatures(left < 0 ? 0 : s.word[left + PAD], t, out);
  return out;
}

// Where token i stands in the line: 1 first, 2 last, 3 between.
function placeOf(s, i) {
  return i === 0 ? 1 : i === s.n - 1 ? 2 : 3;
}

// The hash of the third tag after token i of n (the line's end counts as one tag, however far).
function thirdAfter(tags, i, n) {
  return i + 3 < n ? hashOf(tags[i + 3]) : AFTER[1];
}

// The nearest verb on one side (at: its index, -1 for none; distance: how far from the token).
function verbNear(tagHashes, at, distance) {
  return at < 0 ? 0 : mix(tagHashes[at + PAD], distance > 5 ? 6 : distance);
}

// The token's word and its tag t, and its place in the line.
function labellerWordFeatures(word, suffix3, t, place, out) {
  out.push(
    mix(T.Lb, 0),
    mix(T.Lw, word),
    mix(T.Lt, t),
    mix(mix(T.Lwt, word), t),
    mix(mix(T.Ls3, suffix3), t),
    mix(mix(T.Lpos, place), t),
  );
  return out;
}

// The tags from two before the token (tm2) to three after it (tp3).
function labellerTagFeatures(tm2, tm1, t, tp1, tp2, tp3, out) {
  labellerNearTagFeatures(tm1, t, tp1, out);
  labellerFarTagFeatures(tm2, tm1, t, tp1, tp2, tp3, out);
  return out;
}

// Of those, the ones that read only the tags next to the token (the labeller keeps their sum).
function labellerNearTagFeatures(tm1, t, tp1, out) {
  out.push(mix(mix(T.Ltm1, tm1), t), mix(mix(T.Ltp1, t), tp1), mix(mix(mix(T.Ltmp, tm1), t), tp1));
  return out;
}

// And the ones that read further.
function labellerFarTagFeatures(tm2, tm1, t, tp1, tp2, tp3, out) {
  out.push(
    mix(mix(mix(T.Ltm2, tm2), tm1), t),
    mix(mix(mix(T.Ltp2, t), tp1), tp2),
    mix(mix(mix(mix(T.Ltp3, t), tp1), tp2), tp3),
  );
  return out;
}

// The two labels before (hashes l2, l1) with the token's tag.
function labellerLabelFeatures(l2, l1, t, out) {
  out.push(mix(mix(T.Ll1, l1), t), mix(mix(mix(T.Ll2, l2), l1), t));
  return out;
}

// The word before the token with the token's tag.
function labellerBeforeWordFeatures(word, t, out) {
  out.push(mix(mix(T.Lwm1, word), t));
  return out;
}

// The token's tag with the word after it.
function labellerAfterWordFeatures(t, word, out) {
  out.push(mix(mix(T.Lwp1, t), word));
  return out;
}

// The label before with the token's word.
function labellerLabelWordFeatures(l1, word, out) {
  out.push(mix(mix(T.Ll1w, l1), word));
  return out;
}

// The nearest verbs on either side (lv, rv as verbNear gives them; left, right: their indexes,
// -1 for none) with the token's tag.
function labellerVerbFeatures(lv, rv, left, right, t, out) {
  out.push(
    mix(mix(T.Llv, lv), t),
    mix(mix(T.Lrv, rv), t),
    mix(mix(T.Llrv, (left < 0 ? 0 : 1) | (right < 0 ? 0 : 2)), t),
  );
  return out;
}

// The word of the nearest verb before the token (0 for none) with the token's tag.
function labellerVerbWordFeatures(word, t, out) {
  out.push(mix(mix(T.Llvw, word), t));
  return out;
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
  PAD,
  BEFORE,
  AFTER,
  VERB_TAGS,
  hashOf,
  wordInfo,
  joinedIn,
  shapeOf,
  normalise,
  prepare,
  reverseSentence,
  wordFeatures,
  contextFeatures,
  taggerFeatures,
  tagFeatures,
  tagPairFeatures,
  beforeFeatures,
  before2Features,
  afterFeatures,
  after2Features,
  neighbourFeatures,
  ownFeatures,
  ownFlags,
  labellerFeatures,
  labellerWordFeatures,
  labellerTagFeatures,
  labellerNearTagFeatures,
  labellerFarTagFeatures,
  labellerLabelFeatures,
  labellerBeforeWordFeatures,
  labellerAfterWordFeatures,
  labellerLabelWordFeatures,
  labellerVerbFeatures,
  labellerVerbWordFeatures,
  placeOf,
  thirdAfter,
  verbNear,
  tagHashesOf,
  hashText,
};
