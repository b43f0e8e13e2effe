'use strict';
// Tags a sentence's tokens: each token gets a Penn Treebank tag with its Universal Dependencies
// part of speech (one class "TAG|POS", so the two always agree), then a dependency label from the
// tags of the whole sentence. A tagger reads the sentence left to right, each token after the tags
// it chose before; the tokens it is unsure of are read again by a second tagger from the right,
// and take the class with the highest sum of both taggers' scores, so the tags after such a word
// weigh as much as those before it. Frequent words that the treebank tags one way only take that
// tag without the classifiers.

const fs = require('fs');
const path = require('path');
const { decodeModel } = require('./model_file');
const { LinearModel } = require('./linear_model');
const features = require('./features');
const { createLexicon, unpackLexicon, NOUN, VERB, ADJ, ADV, PROPER } = require('./lexicon');

const { PAD, BEFORE, AFTER, prepare, wordFeatures, hashOf, normalise } = features;

const MODEL_FILE = path.join(__dirname, '..', 'model', 'tagger.bin');
// How many words, and runs of tags, each store of sums keeps; a full store starts afresh.
const CACHE_SIZES = { words: 30000, runs: 50000 };
// Below this margin (in the left-to-right tagger's units) a token's tag is read again from the
// right.
const UNSURE_MARGIN = 50;

function fineTag(name) {
  return name.slice(0, name.indexOf('|'));
}

// Runs over one sentence: decide(i, tags) gives the class index of token i (a class of classes)
// from the fine tags chosen before it.
function tagSentence(sentence, classes, tagDict, decide) {
  const tags = new Array(sentence.n);
  const chosen = new Array(sentence.n);
  for (let i = 0; i < sentence.n; i++) {
    const fixed = tagDict.get(sentence.words[i]);
    chosen[i] = fixed !== undefined ? fixed : decide(i, tags);
    tags[i] = fineTag(classes[chosen[i]]);
  }
  return { tags, chosen };
}

// How far the best class's score stands above the next one's (scores[from, from + count)).
function margin(scores, from = 0, count = scores.length) {
  let first = -Infinity, second = -Infinity;
  for (let c = from; c < from + count; c++) {
    const v = scores[c];
    if (v > first) {
      second = first;
      first = v;
    } else if (v > second) second = v;
  }
  return first - second;
}

// The words and joined flags (as prepare takes them) of a sentence read from its end.
function reversed(words, joined = []) {
  const n = words.length;
  return [words.slice().reverse(), words.map((_, k) => k > 0 && Boolean(joined[n - k]))];
}

// decide(i, labels) gives the label index of token i from the labels chosen before it.
function labelSentence(sentence, classes, decide) {
  const labels = new Array(sentence.n);
  for (let i = 0; i < sentence.n; i++) labels[i] = classes[decide(i, labels)];
  return labels;
}

// The model's word lists as the features use them.
function knownWords(header) {
  return {
    ambiguity: new Map(Object.entries(header.ambiguity)),
    cases: new Map(Object.entries(header.cases)),
    lexicon: createLexicon(unpackLexicon(header.lexicon.words), unpackLexicon(header.lexicon.inflected)),
  };
}

// A group of features summed once, so that adding them costs a few additions where the features
// would cost a table look-up each. A sum that covers few classes is kept as (sum << 8 | class) per
// class whose sum is not 0; one that covers many as the sum of every class, which its length (the
// number of classes) tells apart.
const EMPTY = new Int32Array(0);
function sumOf(model, list, dense) {
  if (list.length === 0) return EMPTY;
  dense.fill(0);
  model.add(list, dense);
  let count = 0;
  for (let c = 0; c < dense.length; c++) if (dense[c] !== 0) count++;
  if (count * 3 > dense.length) return dense.slice();
  const out = new Int32Array(count);
  for (let c = 0, at = 0; c < dense.length; c++) if (dense[c] !== 0) out[at++] = (dense[c] << 8) | c;
  return out;
}

function addSum(sum, scores, from, classes) {
  if (sum.length === classes) {
    for (let c = 0; c < classes; c++) scores[from + c] += sum[c];
    return;
  }
  for (let j = 0; j < sum.length; j++) {
    const e = sum[j];
    scores[from + (e & 0xff)] += e >> 8;
  }
}

// One tagger with the sums it keeps: per word its own features (by the flags of its place in the
// line), its features as a neighbour and with the tag before it; per pair of tags before.
class Reading {
  constructor(model, fine, sizes) {
    this.model = model;
    this.sizes = sizes;
    this.fine = fine;
    this.dense = new Int32Array(model.classes.length);
    this.list = [];
    this.words = new Map();
    this.pairs = new Array((fine.count + 1) * (fine.count + 1));
    this.pads = new Map();
  }

  sum(list) {
    return sumOf(this.model, list, this.dense);
  }

  // The sums of a word of the sentence (token i), made on first use.
  partsOf(s, i) {
    const raw = s.words[i];
    let parts = this.words.get(raw);
    if (parts === undefined) {
      if (this.words.size >= this.sizes.words) this.words.clear();
      const k = i + PAD;
      parts = {
        self: wordFeatures(s, i, []),
        own: new Array(16),
        word: s.word[k],
        suffix3: s.suffix3[k],
        amb: s.amb[k],
        lex: s.lex[k],
        before: null,
        before2: null,
        after: null,
        after2: null,
        withTag: new Array(this.fine.count + 1),
      };
      this.words.set(raw, parts);
    }
    return parts;
  }

  // The neighbour at padded place k: a token's sums, or those of the line's ends.
  neighbour(s, k) {
    const i = k - PAD;
    if (i >= 0 && i < s.n) return this.partsOf(s, i);
    const hash = s.word[k];
    let parts = this.pads.get(hash);
    if (parts === undefined) {
      parts = { word: hash, suffix3: hash, amb: hash, lex: hash, before: null, before2: null, after: null, after2: null };
      this.pads.set(hash, parts);
    }
    return parts;
  }

  // Adds the scores of token i to scores[from, from + classes): p1 and p2 are the fine-tag numbers
  // of the two tokens before it in reading order (fine.count for none).
  score(s, i, p1, p2, scores, from) {
    const k = i + PAD;
    const parts = this.partsOf(s, i);
    const flags = features.ownFlags(s, i);
    let own = parts.own[flags];
    if (own === undefined) {
      this.list.length = 0;
      for (const f of parts.self) this.list.push(f);
      own = parts.own[flags] = this.sum(features.ownFeatures(s, i, this.list));
    }
    addSum(own, scores, from, this.dense.length);
    const b1 = this.neighbour(s, k - 1);
    if (b1.before === null) b1.before = this.sum(features.beforeFeatures(b1.word, b1.suffix3, []));
    addSum(b1.before, scores, from, this.dense.length);
    const b2 = this.neighbour(s, k - 2);
    if (b2.before2 === null) b2.before2 = this.sum(features.before2Features(b2.word, []));
    addSum(b2.before2, scores, from, this.dense.length);
    const a1 = this.neighbour(s, k + 1);
    if (a1.after === null) a1.after = this.sum(features.afterFeatures(a1.word, a1.suffix3, a1.amb, a1.lex, []));
    addSum(a1.after, scores, from, this.dense.length);
    const a2 = this.neighbour(s, k + 2);
    if (a2.after2 === null) a2.after2 = this.sum(features.after2Features(a2.word, a2.amb, []));
    addSum(a2.after2, scores, from, this.dense.length);
    const h1 = this.fine.hash[p1];
    let withTag = parts.withTag[p1];
    if (withTag === undefined) withTag = parts.withTag[p1] = this.sum(features.tagFeatures(h1, parts.word, parts.amb, []));
    addSum(withTag, scores, from, this.dense.length);
    const pair = p2 * (this.fine.count + 1) + p1;
    let pairSum = this.pairs[pair];
    if (pairSum === undefined) pairSum = this.pairs[pair] = this.sum(features.tagPairFeatures(this.fine.hash[p2], h1, []));
    addSum(pairSum, scores, from, this.dense.length);
    this.list.length = 0;
    features.neighbourFeatures(s, k, h1, this.list);
    this.model.addAt(this.list, scores, from);
  }

  // One pass over a sentence in this tagger's reading order: the tokens the tag dictionary does
  // not settle get scores (all: n × classes) and the best class; chosen holds the classes.
  pass(s, tagDict, chosen, all, unsure) {
    const C = this.model.classes.length;
    const none = this.fine.count;
    const fineOf = this.fine.ofClass;
    for (let i = 0; i < s.n; i++) {
      const fixed = tagDict.get(s.words[i]);
      if (fixed !== undefined) {
        chosen[i] = fixed;
        unsure[i] = 0;
        continue;
      }
      const from = i * C;
      all.fill(0, from, from + C);
      this.score(s, i, i > 0 ? fineOf[chosen[i - 1]] : none, i > 1 ? fineOf[chosen[i - 2]] : none, all, from);
      let best = from;
      for (let c = from + 1; c < from + C; c++) if (all[c] > all[best]) best = c;
      chosen[i] = best - from;
      unsure[i] = margin(all, from, C) < UNSURE_MARGIN ? 1 : 0;
    }
  }
}

// The labeller with the sums it keeps: per word with the token's tag and place, with the label
// before, and as the neighbour or the nearest verb of a token with its tag; per run of six tags;
// per two labels before and tag; per nearest verbs and tag.
class Labelling {
  constructor(model, fine, sizes) {
    this.model = model;
    this.sizes = sizes;
    this.fine = fine;
    const L = model.classes.length;
    this.dense = new Int32Array(L);
    this.scores = new Int32Array(L);
    this.words = new Map();
    this.pads = new Map();
    this.runs = new Map();
    this.verbs = new Map();
    this.labelHash = model.classes.map(hashOf).concat([BEFORE[1]]);
    this.labelPairs = new Array((L + 1) * (L + 1) * fine.count);
    this.punct = model.classes.indexOf('punct');
    // Fine-tag numbers of the padded places before and after a line, and their hashes.
    this.padIds = [fine.count, fine.count + 1, fine.count + 2, fine.count + 3];
    this.padHash = [BEFORE[0], BEFORE[1], AFTER[0], AFTER[1]];
    // No verb on a side.
    this.noVerb = this.newParts(0);
  }

  sum(list) {
    return sumOf(this.model, list, this.dense);
  }

  newParts(word) {
    const count = this.fine.count;
    return {
      word,
      own: new Array(count * 3),
      before: new Array(count),
      after: new Array(count),
      label: new Array(this.model.classes.length + 1),
      verb: new Array(count),
    };
  }

  // The sums of the word at padded place k.
  partsAt(s, k) {
    const i = k - PAD;
    const inside = i >= 0 && i < s.n;
    const store = inside ? this.words : this.pads;
    const key = inside ? s.words[i] : s.word[k];
    let parts = store.get(key);
    if (parts === undefined) {
      if (store.size >= this.sizes.words) store.clear();
      parts = this.newParts(s.word[k]);
      store.set(key, parts);
    }
    return parts;
  }

  // s: the sentence; ids: the fine-tag number of every token; isPunct[i]: token i is punctuation.
  // seen(i, scores), when given, sees every token's scores.
  label(s, ids, isPunct, seen = null) {
    const n = s.n;
    const fine = this.fine;
    const classes = this.model.classes;
    const L = classes.length;
    const tagHashes = new Array(n + 2 * PAD);
    const padded = new Array(n + 2 * PAD);
    for (let j = 0; j < PAD; j++) {
      tagHashes[j] = this.padHash[j];
      padded[j] = this.padIds[j];
      tagHashes[n + PAD + j] = this.padHash[PAD + j];
      padded[n + PAD + j] = this.padIds[PAD + j];
    }
    for (let i = 0; i < n; i++) {
      tagHashes[i + PAD] = fine.hash[ids[i]];
      padded[i + PAD] = ids[i];
    }
    // The nearest verb on each side of every token.
    const left = new Int32Array(n);
    const right = new Int32Array(n);
    for (let i = 0, last = -1; i < n; i++) {
      left[i] = last;
      if (fine.verb[ids[i]]) last = i;
    }
    for (let i = n - 1, last = -1; i >= 0; i--) {
      right[i] = last;
      if (fine.verb[ids[i]]) last = i;
    }
    const labels = new Array(n);
    const labelIds = new Int32Array(n);
    const scores = this.scores;
    const base = fine.count + 4;
    // A nearest verb as a number: 0 none, else 1 + its tag's number × 6 + its distance (1-6) - 1.
    const verbs = fine.count * 6 + 1;
    const verbCode = (at, distance) => (at < 0 ? 0 : 1 + ids[at] * 6 + Math.min(distance, 6) - 1);
    for (let i = 0; i < n; i++) {
      if (this.punct >= 0 && isPunct[i]) {
        labelIds[i] = this.punct;
        labels[i] = classes[this.punct];
        continue;
      }
      const k = i + PAD;
      const t = ids[i];
      const th = tagHashes[k];
      scores.fill(0);

      const parts = this.partsAt(s, k);
      const place = features.placeOf(s, i);
      const at = t * 3 + place - 1;
      let sum = parts.own[at];
      if (sum === undefined)
        sum = parts.own[at] = this.sum(features.labellerWordFeatures(s.word[k], s.suffix3[k], th, place, []));
      addSum(sum, scores, 0, L);

      const third = i + 3 < n ? ids[i + 3] : this.padIds[3];
      const key = (((padded[k - 2] * base + padded[k - 1]) * base + t) * base + padded[k + 1]) * base + padded[k + 2];
      let run = this.runs.get(key);
      if (run === undefined) {
        if (this.runs.size >= this.sizes.runs) this.runs.clear();
        run = new Array(base);
        this.runs.set(key, run);
      }
      sum = run[third];
      if (sum === undefined) {
        const tags = [tagHashes[k - 2], tagHashes[k - 1], th, tagHashes[k + 1], tagHashes[k + 2]];
        sum = run[third] = this.sum(features.labellerTagFeatures(...tags, i + 3 < n ? tagHashes[k + 3] : AFTER[1], []));
      }
      addSum(sum, scores, 0, L);

      const l1 = i > 0 ? labelIds[i - 1] : L;
      const l2 = i > 1 ? labelIds[i - 2] : L;
      const pairAt = (l2 * (L + 1) + l1) * fine.count + t;
      sum = this.labelPairs[pairAt];
      if (sum === undefined)
        sum = this.labelPairs[pairAt] = this.sum(features.labellerLabelFeatures(this.labelHash[l2], this.labelHash[l1], th, []));
      addSum(sum, scores, 0, L);

      sum = parts.label[l1];
      if (sum === undefined) sum = parts.label[l1] = this.sum(features.labellerLabelWordFeatures(this.labelHash[l1], parts.word, []));
      addSum(sum, scores, 0, L);

      const before = this.partsAt(s, k - 1);
      sum = before.before[t];
      if (sum === undefined) sum = before.before[t] = this.sum(features.labellerBeforeWordFeatures(before.word, th, []));
      addSum(sum, scores, 0, L);

      const after = this.partsAt(s, k + 1);
      sum = after.after[t];
      if (sum === undefined) sum = after.after[t] = this.sum(features.labellerAfterWordFeatures(th, after.word, []));
      addSum(sum, scores, 0, L);

      const lv = left[i], rv = right[i];
      const verbKey = (verbCode(lv, i - lv) * verbs + verbCode(rv, rv - i)) * fine.count + t;
      sum = this.verbs.get(verbKey);
      if (sum === undefined) {
        if (this.verbs.size >= this.sizes.runs) this.verbs.clear();
        const near = features.verbNear;
        sum = this.sum(features.labellerVerbFeatures(near(tagHashes, lv, i - lv), near(tagHashes, rv, rv - i), lv, rv, th, []));
        this.verbs.set(verbKey, sum);
      }
      addSum(sum, scores, 0, L);

      const verb = lv < 0 ? this.noVerb : this.partsAt(s, lv + PAD);
      sum = verb.verb[t];
      if (sum === undefined) sum = verb.verb[t] = this.sum(features.labellerVerbWordFeatures(verb.word, th, []));
      addSum(sum, scores, 0, L);

      if (seen) seen(i, scores);
      const best = LinearModel.best(scores);
      labelIds[i] = best;
      labels[i] = classes[best];
    }
    return labels;
  }
}

// The fine tags of a tagger's classes, numbered: name, hash and whether a verb, per number;
// ofClass: the number of each class's fine tag; count: how many (the number for none).
function fineTags(classes) {
  const name = [];
  const ofClass = new Int32Array(classes.length);
  classes.forEach((c, i) => {
    const tag = fineTag(c);
    let id = name.indexOf(tag);
    if (id < 0) id = name.push(tag) - 1;
    ofClass[i] = id;
  });
  return {
    name,
    ofClass,
    count: name.length,
    hash: name.map(hashOf).concat([BEFORE[1]]),
    verb: name.map((t) => features.VERB_TAGS.has(t)),
  };
}

class Tagger {
  // sizes: how much the stores of sums keep (CACHE_SIZES).
  constructor(model, sizes = CACHE_SIZES) {
    const { header, classifiers } = model;
    this.tagger = classifiers.tagger;
    // A model without the right-to-left tagger tags left to right only.
    const backward = classifiers.backward;
    this.backward = backward && backward.classes.join('\n') === this.tagger.classes.join('\n') ? backward : null;
    this.labeller = classifiers.labeller;
    this.known = knownWords(header);
    this.tagDict = new Map(Object.entries(header.tagDict));
    this.header = header;
    const classes = this.tagger.classes;
    this.fine = fineTags(classes);
    this.posOf = classes.map((c) => c.slice(c.indexOf('|') + 1));
    this.isPunct = classes.map((c) => c.endsWith('|PUNCT'));
    this.ahead = new Reading(this.tagger, this.fine, sizes);
    this.behind = this.backward ? new Reading(this.backward, this.fine, sizes) : null;
    this.labelling = new Labelling(this.labeller, this.fine, sizes);
    this.scores = new Int32Array(0);
  }

  // The tags a word can have as a blank-separated list: those the treebank gave it, else its
  // parts of speech in the dictionary; null for a word neither knows.
  possibleTags(word) {
    const norm = normalise(word);
    const seen = this.known.ambiguity.get(norm);
    if (seen !== undefined) return seen;
    if (/^\d/.test(norm)) return 'CD';
    const mask = this.known.lexicon.mask(word);
    if (mask === 0) return null;
    return [[PROPER, 'NNP'], [NOUN, 'NN'], [VERB, 'VB'], [ADJ, 'JJ'], [ADV, 'RB']].filter(([bit]) => mask & bit).map(([, tag]) => tag).join(' ');
  }

  static load(file = MODEL_FILE, sizes = CACHE_SIZES) {
    return new Tagger(decodeModel(fs.readFileSync(file)), sizes);
  }

  // Room for n tokens' scores of every class.
  scoreRoom(n) {
    const size = n * this.tagger.classes.length;
    if (this.scores.length < size) this.scores = new Int32Array(Math.max(size, this.scores.length * 2));
    return this.scores;
  }

  // The right-to-left tagger's word on the tokens the left-to-right one was unsure of (ahead: its
  // scores, n × classes; chosen: the classes so far, changed in place). Read from the end, such a
  // token takes the class with the highest sum of both taggers' scores, after the tags settled
  // for the tokens that follow it; a sure token keeps its class, which spares most of the second
  // reading.
  reconsider(forward, ahead, chosen, unsure) {
    const n = forward.n;
    const sentence = features.reverseSentence(forward);
    const C = this.tagger.classes.length;
    // Each tagger's weights are integers of its own scale.
    const wa = this.tagger.scale, wb = this.backward.scale;
    const b = new Int32Array(C);
    const fineOf = this.fine.ofClass;
    const none = this.fine.count;
    for (let k = 0; k < n; k++) {
      const i = n - 1 - k;
      if (!unsure[i]) continue;
      b.fill(0);
      this.behind.score(sentence, k, k > 0 ? fineOf[chosen[i + 1]] : none, k > 1 ? fineOf[chosen[i + 2]] : none, b, 0);
      const from = i * C;
      let best = 0;
      let most = ahead[from] * wa + b[0] * wb;
      for (let c = 1; c < C; c++) {
        const score = ahead[from + c] * wa + b[c] * wb;
        if (score > most) {
          best = c;
          most = score;
        }
      }
      chosen[i] = best;
    }
  }

  // words: token texts; joined[i]: token i follows token i - 1 without a blank. Gives
  // [{ tag, pos, dep }] in the same order.
  tag(words, joined = []) {
    const n = words.length;
    if (n === 0) return [];
    const sentence = prepare(words, this.known, joined);
    const scores = this.scoreRoom(n);
    const chosen = new Int32Array(n);
    const unsure = new Uint8Array(n);
    this.ahead.pass(sentence, this.tagDict, chosen, scores, unsure);
    if (this.behind && unsure.includes(1)) this.reconsider(sentence, scores, chosen, unsure);
    const ids = new Int32Array(n);
    const isPunct = new Uint8Array(n);
    for (let i = 0; i < n; i++) {
      ids[i] = this.fine.ofClass[chosen[i]];
      isPunct[i] = this.isPunct[chosen[i]] ? 1 : 0;
    }
    // Punctuation is always "punct" in the treebank; the classifier is asked for the words.
    const labels = this.labelling.label(sentence, ids, isPunct);
    const out = new Array(n);
    for (let i = 0; i < n; i++) out[i] = { tag: this.fine.name[ids[i]], pos: this.posOf[chosen[i]], dep: labels[i] };
    return out;
  }
}

module.exports = { Tagger, tagSentence, labelSentence, knownWords, reversed, margin, fineTag, MODEL_FILE, UNSURE_MARGIN };
