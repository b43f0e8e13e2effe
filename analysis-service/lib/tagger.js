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
const { SumStore } = require('./sum_store');
const features = require('./features');
const { createLexicon, unpackLexicon, NOUN, VERB, ADJ, ADV, PROPER } = require('./lexicon');

const { PAD, BEFORE, AFTER, hashOf, normalise } = features;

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

// Every sum below is kept in a SumStore under a number made of the word numbers, tags and labels
// it depends on. Words are numbered by the word table; the stand-ins before and after a line are
// words 0 to 3 (their place in the padding).
const PAD_WORDS = 4;
// The words met so far with what the features read of them, numbered. A full table starts
// afresh (and with it every store keyed by word numbers) before a line, never inside one.
class WordTable {
  constructor(known, tagDict, size, onClear) {
    this.known = known;
    this.tagDict = tagDict;
    this.size = Math.max(1, size);
    this.onClear = onClear;
    this.ids = new Map();
    this.room = 0;
    // Twice, as the buffers below (see SumStore).
    this.grow(PAD_WORDS);
    this.grow(Math.min(this.size, 1024) + PAD_WORDS);
    this.count = PAD_WORDS;
    const pads = [BEFORE[0], BEFORE[1], AFTER[0], AFTER[1]];
    for (let p = 0; p < PAD_WORDS; p++) {
      this.word[p] = this.suffix3[p] = this.amb[p] = this.lex[p] = pads[p];
      this.fixed[p] = -1;
    }
  }

  grow(room) {
    const keep = (old, made) => {
      if (old) made.set(old.subarray(0, Math.min(old.length, made.length)));
      return made;
    };
    this.word = keep(this.word, new Uint32Array(room));
    this.suffix3 = keep(this.suffix3, new Uint32Array(room));
    this.amb = keep(this.amb, new Uint32Array(room));
    this.lex = keep(this.lex, new Uint32Array(room));
    this.shape = keep(this.shape, new Uint32Array(room));
    this.cases = keep(this.cases, new Uint32Array(room));
    this.fixed = keep(this.fixed, new Int32Array(room));
    if (!this.norm) this.norm = [];
    this.room = room;
  }

  // Makes room for a line of n words: a table that could fill up inside it starts afresh.
  reserve(n) {
    if (this.count + n > this.size + PAD_WORDS) {
      this.ids.clear();
      this.count = PAD_WORDS;
      this.onClear();
    }
    if (this.count + n > this.room) this.grow(Math.max(this.count + n, Math.min(this.room * 2, this.size + PAD_WORDS)));
  }

  idOf(raw) {
    let id = this.ids.get(raw);
    if (id !== undefined) return id;
    id = this.count++;
    const info = features.wordInfo(raw, this.known);
    this.norm[id] = info.norm;
    this.word[id] = info.word;
    this.suffix3[id] = info.suffix3;
    this.amb[id] = info.amb;
    this.lex[id] = info.lex;
    this.shape[id] = info.shape;
    this.cases[id] = info.cases;
    const fixed = this.tagDict.get(raw);
    this.fixed[id] = fixed === undefined ? -1 : fixed;
    this.ids.set(raw, id);
    return id;
  }
}

// A line as the features read it (the fields of features.prepare), in buffers kept from line to
// line, with each token's word number (id, padded like the hashes) and tag-dictionary class
// (fixed, -1 for none).
class Sentence {
  constructor() {
    this.n = 0;
    this.room = -1;
    this.headline = false;
    this.words = [];
    this.norm = [];
    // The buffers are replaced when a longer line comes; made twice here, they are fields the
    // compiled code reads anew each time, so a longer line does not make it compile again.
    this.reserve(8);
    this.reserve(64);
  }

  reserve(n) {
    if (n <= this.room) return;
    const room = Math.max(n, this.room * 2);
    this.room = room;
    this.word = new Uint32Array(room + 2 * PAD);
    this.suffix3 = new Uint32Array(room + 2 * PAD);
    this.amb = new Uint32Array(room + 2 * PAD);
    this.lex = new Uint32Array(room + 2 * PAD);
    this.id = new Int32Array(room + 2 * PAD);
    this.shape = new Uint32Array(room);
    this.cases = new Uint32Array(room);
    this.glue = new Uint8Array(room);
    this.fixed = new Int32Array(room);
  }

  // Sets the padding around n tokens.
  pad(n) {
    for (let j = 0; j < PAD; j++) {
      const before = j, after = n + PAD + j;
      this.id[before] = j;
      this.id[after] = PAD + j;
      this.word[before] = this.suffix3[before] = this.amb[before] = this.lex[before] = j === 0 ? BEFORE[0] : BEFORE[1];
      this.word[after] = this.suffix3[after] = this.amb[after] = this.lex[after] = j === 0 ? AFTER[0] : AFTER[1];
    }
  }

  // The line of words (joined as features.prepare takes it), its words numbered in table.
  fill(words, joined, table) {
    const n = words.length;
    this.reserve(n);
    table.reserve(n);
    this.n = n;
    this.words.length = n;
    this.norm.length = n;
    this.pad(n);
    let letters = 0, capitals = 0;
    for (let i = 0; i < n; i++) {
      const w = words[i];
      const id = table.idOf(w);
      const k = i + PAD;
      this.words[i] = w;
      this.norm[i] = table.norm[id];
      this.id[k] = id;
      this.word[k] = table.word[id];
      this.suffix3[k] = table.suffix3[id];
      this.amb[k] = table.amb[id];
      this.lex[k] = table.lex[id];
      this.shape[i] = table.shape[id];
      this.cases[i] = table.cases[id];
      this.fixed[i] = table.fixed[id];
      this.glue[i] = (i > 0 && joined[i] ? 1 : 0) | (i + 1 < n && joined[i + 1] ? 2 : 0);
      const first = w.charCodeAt(0);
      if ((first >= 65 && first <= 90) || (first >= 97 && first <= 122)) {
        letters++;
        if (first <= 90) capitals++;
      }
    }
    this.headline = letters >= 3 && capitals / letters > 0.6;
    return this;
  }

  // The line s read from its end (as features.reverseSentence gives it).
  reverseOf(s) {
    const n = s.n;
    this.reserve(n);
    this.n = n;
    this.words.length = n;
    this.norm.length = n;
    this.headline = s.headline;
    this.pad(n);
    for (let i = 0; i < n; i++) {
      const j = n - 1 - i;
      const k = i + PAD, kj = j + PAD;
      this.words[i] = s.words[j];
      this.norm[i] = s.norm[j];
      this.id[k] = s.id[kj];
      this.word[k] = s.word[kj];
      this.suffix3[k] = s.suffix3[kj];
      this.amb[k] = s.amb[kj];
      this.lex[k] = s.lex[kj];
      this.shape[i] = s.shape[j];
      this.cases[i] = s.cases[j];
      this.fixed[i] = s.fixed[j];
      const g = s.glue[j];
      this.glue[i] = ((g & 1) << 1) | ((g & 2) >> 1);
    }
    return this;
  }
}

// One tagger with the sums it keeps: per word and flags of its place in the line, alone and with
// the tag before it; per word as a neighbour on each side.
class Reading {
  constructor(model, fine, sizes) {
    this.model = model;
    this.fine = fine;
    const C = model.classes.length;
    this.width = C;
    this.dense = new Int32Array(C);
    this.list = [];
    // The token's own features (by word and flags).
    this.own = new SumStore(C, sizes.words);
    // Those with the features of the tag before (by word, flags and that tag).
    this.withTags = new SumStore(C, sizes.runs);
    // The features of a word as a neighbour (by word and its side).
    this.neighbours = new SumStore(C, 4 * sizes.words);
  }

  // The word numbers changed meaning.
  clear() {
    this.own.clear();
    this.withTags.clear();
    this.neighbours.clear();
  }

  // The store's row for key, made from the features list on first use (the list then is empty).
  rowOf(store, key, list) {
    let at = store.find(key);
    if (at < 0) {
      this.dense.fill(0);
      this.model.add(list, this.dense);
      at = store.put(key, this.dense);
    }
    list.length = 0;
    return at;
  }

  // Adds the features of the word at padded place m as the word before the token (side 0), two
  // before (1), after (2) or two after (3).
  addNeighbour(s, m, side, scores, from) {
    const key = s.id[m] * 4 + side;
    let at = this.neighbours.find(key);
    if (at < 0) {
      const list = this.list;
      if (side === 0) features.beforeFeatures(s.word[m], s.suffix3[m], list);
      else if (side === 1) features.before2Features(s.word[m], list);
      else if (side === 2) features.afterFeatures(s.word[m], s.suffix3[m], s.amb[m], s.lex[m], list);
      else features.after2Features(s.word[m], s.amb[m], list);
      at = this.rowOf(this.neighbours, key, list);
    }
    this.neighbours.addTo(at, scores, from);
  }

  // Sets the scores of token i in scores[from, from + classes): p1 and p2 are the fine-tag numbers
  // of the two tokens before it in reading order (fine.count for none).
  score(s, i, p1, p2, scores, from) {
    const k = i + PAD;
    const id = s.id[k];
    const flags = features.ownFlags(s, i);
    const tags = this.fine.count + 1;
    const h1 = this.fine.hash[p1];
    const list = this.list;
    list.length = 0;
    const key = (id * 16 + flags) * tags + p1;
    let at = this.withTags.find(key);
    if (at < 0) {
      const ownKey = id * 16 + flags;
      let own = this.own.find(ownKey);
      if (own < 0) {
        features.wordFeatures(s, i, list);
        features.ownFeatures(s, i, list);
        own = this.rowOf(this.own, ownKey, list);
      }
      const dense = this.dense;
      dense.fill(0);
      this.own.addTo(own, dense, 0);
      features.tagFeatures(h1, s.word[k], s.amb[k], list);
      this.model.add(list, dense);
      list.length = 0;
      at = this.withTags.put(key, dense);
    }
    this.withTags.copyTo(at, scores, from);
    // The words before and after it, each by its number and place (its row in neighbours).
    this.addNeighbour(s, k - 1, 0, scores, from);
    this.addNeighbour(s, k - 2, 1, scores, from);
    this.addNeighbour(s, k + 1, 2, scores, from);
    this.addNeighbour(s, k + 2, 3, scores, from);
    features.tagPairFeatures(this.fine.hash[p2], h1, list);
    features.neighbourFeatures(s, k, h1, list);
    this.model.addAt(list, scores, from);
    list.length = 0;
  }

  // One pass over a sentence in this tagger's reading order: the tokens the tag dictionary does
  // not settle get scores (all: n × classes) and the best class; chosen holds the classes.
  pass(s, chosen, all, unsure) {
    const C = this.width;
    const none = this.fine.count;
    const fineOf = this.fine.ofClass;
    for (let i = 0; i < s.n; i++) {
      const fixed = s.fixed[i];
      if (fixed >= 0) {
        chosen[i] = fixed;
        unsure[i] = 0;
        continue;
      }
      const from = i * C;
      this.score(s, i, i > 0 ? fineOf[chosen[i - 1]] : none, i > 1 ? fineOf[chosen[i - 2]] : none, all, from);
      // The best class (the first on a tie) and its margin over the next.
      let best = from;
      let first = all[from], second = -Infinity;
      for (let c = from + 1; c < from + C; c++) {
        const v = all[c];
        if (v > first) {
          second = first;
          first = v;
          best = c;
        } else if (v > second) second = v;
      }
      chosen[i] = best - from;
      unsure[i] = first - second < UNSURE_MARGIN ? 1 : 0;
    }
  }
}

// The labeller with the sums it keeps: per word with the token's tag, place and the label
// before; per tag with the tags next to it; per two labels before and tag; per nearest verbs and
// tag.
class Labelling {
  constructor(model, fine, sizes) {
    this.model = model;
    this.fine = fine;
    const L = model.classes.length;
    this.width = L;
    this.dense = new Int32Array(L);
    this.scores = new Int32Array(L);
    this.list = [];
    this.own = new SumStore(L, sizes.runs);
    this.near = new SumStore(L, sizes.runs);
    this.pairs = new SumStore(L, sizes.runs);
    this.verbs = new SumStore(L, sizes.runs);
    this.labelHash = model.classes.map(hashOf).concat([BEFORE[1]]);
    this.punct = model.classes.indexOf('punct');
    // Hashes of the tags of the padded places before and after a line.
    this.padHash = [BEFORE[0], BEFORE[1], AFTER[0], AFTER[1]];
    this.room = -1;
    // Twice, as a sentence's buffers.
    this.reserve(8);
    this.reserve(64);
  }

  // The word numbers changed meaning.
  clear() {
    this.own.clear();
  }

  reserve(n) {
    if (n <= this.room) return;
    const room = Math.max(n, this.room * 2);
    this.room = room;
    this.tagHashes = new Uint32Array(room + 2 * PAD);
    this.padded = new Int32Array(room + 2 * PAD);
    this.left = new Int32Array(room);
    this.right = new Int32Array(room);
    this.labelIds = new Int32Array(room);
  }

  rowOf(store, key, list) {
    let at = store.find(key);
    if (at < 0) {
      this.dense.fill(0);
      this.model.add(list, this.dense);
      at = store.put(key, this.dense);
    }
    list.length = 0;
    return at;
  }

  // s: the sentence; ids: the fine-tag number of every token; isPunct[i]: token i is punctuation.
  // Gives the label numbers (a buffer kept from line to line, its first n entries). seen(i,
  // scores), when given, sees every token's scores.
  labelIdsOf(s, ids, isPunct, seen = null) {
    const n = s.n;
    this.reserve(n);
    const fine = this.fine;
    const L = this.width;
    const { tagHashes, padded, left, right, labelIds, list } = this;
    list.length = 0;
    // The tags' hashes and numbers, padded (the padding's numbers follow the fine tags').
    for (let j = 0; j < PAD; j++) {
      tagHashes[j] = this.padHash[j];
      tagHashes[n + PAD + j] = this.padHash[PAD + j];
      padded[j] = fine.count + j;
      padded[n + PAD + j] = fine.count + PAD + j;
    }
    for (let i = 0; i < n; i++) {
      tagHashes[i + PAD] = fine.hash[ids[i]];
      padded[i + PAD] = ids[i];
    }
    // The nearest verb on each side of every token.
    for (let i = 0, last = -1; i < n; i++) {
      left[i] = last;
      if (fine.verb[ids[i]]) last = i;
    }
    for (let i = n - 1, last = -1; i >= 0; i--) {
      right[i] = last;
      if (fine.verb[ids[i]]) last = i;
    }
    const scores = this.scores;
    const F = fine.count;
    // Fine-tag numbers with the padding's.
    const tags = F + 2 * PAD;
    for (let i = 0; i < n; i++) {
      if (this.punct >= 0 && isPunct[i]) {
        labelIds[i] = this.punct;
        continue;
      }
      const k = i + PAD;
      const t = ids[i];
      const th = tagHashes[k];
      const l1 = i > 0 ? labelIds[i - 1] : L;
      const l2 = i > 1 ? labelIds[i - 2] : L;
      const lv = left[i], rv = right[i];
      // Kept sums, of features whose values come again and again: the token's word, tag and place
      // with the label before; the tags next to it; the two labels before with its tag; the
      // nearest verbs (as numbers: 0 none, else 1 + the verb's tag × 6 + its distance, 1-6, - 1)
      // with its tag.
      const place = features.placeOf(s, i);
      let key = ((s.id[k] * F + t) * 4 + place) * (L + 1) + l1;
      let at = this.own.find(key);
      if (at < 0) {
        features.labellerWordFeatures(s.word[k], s.suffix3[k], th, place, list);
        features.labellerLabelWordFeatures(this.labelHash[l1], s.word[k], list);
        at = this.rowOf(this.own, key, list);
      }
      this.own.copyTo(at, scores, 0);
      key = (padded[k - 1] * tags + t) * tags + padded[k + 1];
      at = this.near.find(key);
      if (at < 0) {
        features.labellerNearTagFeatures(tagHashes[k - 1], th, tagHashes[k + 1], list);
        at = this.rowOf(this.near, key, list);
      }
      this.near.addTo(at, scores, 0);
      key = (l2 * (L + 1) + l1) * F + t;
      at = this.pairs.find(key);
      if (at < 0) {
        features.labellerLabelFeatures(this.labelHash[l2], this.labelHash[l1], th, list);
        at = this.rowOf(this.pairs, key, list);
      }
      this.pairs.addTo(at, scores, 0);
      const leftCode = lv < 0 ? 0 : 1 + ids[lv] * 6 + Math.min(i - lv, 6) - 1;
      const rightCode = rv < 0 ? 0 : 1 + ids[rv] * 6 + Math.min(rv - i, 6) - 1;
      key = (leftCode * (F * 6 + 1) + rightCode) * F + t;
      at = this.verbs.find(key);
      if (at < 0) {
        const near = features.verbNear;
        features.labellerVerbFeatures(near(tagHashes, lv, i - lv), near(tagHashes, rv, rv - i), lv, rv, th, list);
        at = this.rowOf(this.verbs, key, list);
      }
      this.verbs.addTo(at, scores, 0);
      // The rest, features of a word or two with the tag or of runs of tags that rarely come
      // again, are looked up directly: kept, they would cost as much.
      features.labellerFarTagFeatures(tagHashes[k - 2], tagHashes[k - 1], th, tagHashes[k + 1], tagHashes[k + 2],
        i + 3 < n ? tagHashes[k + 3] : AFTER[1], list);
      features.labellerBeforeWordFeatures(s.word[k - 1], th, list);
      features.labellerAfterWordFeatures(th, s.word[k + 1], list);
      features.labellerVerbWordFeatures(lv < 0 ? 0 : s.word[lv + PAD], th, list);
      this.model.addAt(list, scores, 0);
      list.length = 0;

      if (seen) seen(i, scores);
      let best = 0;
      for (let c = 1; c < L; c++) if (scores[c] > scores[best]) best = c;
      labelIds[i] = best;
    }
    return labelIds;
  }

  // The same as label names.
  label(s, ids, isPunct, seen = null) {
    const labelIds = this.labelIdsOf(s, ids, isPunct, seen);
    const out = new Array(s.n);
    for (let i = 0; i < s.n; i++) out[i] = this.model.classes[labelIds[i]];
    return out;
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
    this.isPunct = Uint8Array.from(classes, (c) => (c.endsWith('|PUNCT') ? 1 : 0));
    this.ahead = new Reading(this.tagger, this.fine, sizes);
    this.behind = this.backward ? new Reading(this.backward, this.fine, sizes) : null;
    this.labelling = new Labelling(this.labeller, this.fine, sizes);
    this.words = new WordTable(this.known, this.tagDict, sizes.words, () => {
      this.ahead.clear();
      if (this.behind) this.behind.clear();
      this.labelling.clear();
    });
    this.forward = new Sentence();
    this.backwardSentence = new Sentence();
    this.room = -1;
    // Twice, as a sentence's buffers.
    this.reserve(8);
    this.reserve(64);
  }

  // Buffers for a line of n tokens (scores: n × classes).
  reserve(n) {
    if (n <= this.room) return;
    const room = Math.max(n, this.room * 2);
    this.room = room;
    const C = this.tagger.classes.length;
    this.scores = new Int32Array(room * C);
    this.chosen = new Int32Array(room);
    this.unsure = new Uint8Array(room);
    this.ids = new Int32Array(room);
    this.punct = new Uint8Array(room);
    this.behindScores = new Int32Array(C);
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

  // A line of words (joined as features.prepare takes it) as the tagger reads it: a buffer kept
  // from line to line, valid until the next line.
  sentence(words, joined = []) {
    return this.forward.fill(words, joined, this.words);
  }

  // The right-to-left tagger's word on the tokens the left-to-right one was unsure of (ahead: its
  // scores, n × classes; chosen: the classes so far, changed in place). Read from the end, such a
  // token takes the class with the highest sum of both taggers' scores, after the tags settled
  // for the tokens that follow it; a sure token keeps its class, which spares most of the second
  // reading.
  reconsider(forward, ahead, chosen, unsure) {
    const n = forward.n;
    const sentence = this.backwardSentence.reverseOf(forward);
    const C = this.tagger.classes.length;
    // Each tagger's weights are integers of its own scale.
    const wa = this.tagger.scale, wb = this.backward.scale;
    const b = this.behindScores;
    const fineOf = this.fine.ofClass;
    const none = this.fine.count;
    for (let k = 0; k < n; k++) {
      const i = n - 1 - k;
      if (!unsure[i]) continue;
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

  // Tags and labels a line: afterwards chosen[i] is token i's class and labelIds[i] its label
  // (buffers kept from line to line, valid until the next line).
  run(words, joined = []) {
    const n = words.length;
    this.reserve(n);
    const sentence = this.sentence(words, joined);
    const { scores, chosen, unsure, ids, punct } = this;
    this.ahead.pass(sentence, chosen, scores, unsure);
    if (this.behind) {
      let any = false;
      for (let i = 0; i < n; i++) if (unsure[i]) any = true;
      if (any) this.reconsider(sentence, scores, chosen, unsure);
    }
    for (let i = 0; i < n; i++) {
      ids[i] = this.fine.ofClass[chosen[i]];
      punct[i] = this.isPunct[chosen[i]];
    }
    // Punctuation is always "punct" in the treebank; the classifier is asked for the words.
    return { chosen, labelIds: this.labelling.labelIdsOf(sentence, ids, punct) };
  }

  // words: token texts; joined[i]: token i follows token i - 1 without a blank. Gives
  // [{ tag, pos, dep }] in the same order.
  tag(words, joined = []) {
    const n = words.length;
    if (n === 0) return [];
    const { chosen, labelIds } = this.run(words, joined);
    const out = new Array(n);
    for (let i = 0; i < n; i++)
      out[i] = { tag: this.fine.name[this.fine.ofClass[chosen[i]]], pos: this.posOf[chosen[i]], dep: this.labeller.classes[labelIds[i]] };
    return out;
  }
}

module.exports = { Tagger, tagSentence, labelSentence, knownWords, reversed, margin, fineTag, MODEL_FILE, UNSURE_MARGIN };
