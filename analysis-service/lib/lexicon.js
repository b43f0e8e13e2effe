'use strict';
// Which parts of speech an English dictionary gives a word, directly or through a regular
// inflection ("worried" is a form of the verb "worry"). The tagger uses it as a feature, which
// matters for words the treebank never showed it.

// PROPER: a noun the dictionary writes with a capital only (a name).
const NOUN = 1, VERB = 2, ADJ = 4, ADV = 8, PROPER = 16;

// Regular inflections: ending, replacement, part of speech of the base.
const RULES = [
  ['s', '', NOUN], ['ses', 's', NOUN], ['xes', 'x', NOUN], ['zes', 'z', NOUN], ['ches', 'ch', NOUN],
  ['shes', 'sh', NOUN], ['men', 'man', NOUN], ['ies', 'y', NOUN],
  ['s', '', VERB], ['ies', 'y', VERB], ['es', 'e', VERB], ['es', '', VERB], ['ed', 'e', VERB], ['ed', '', VERB],
  ['ing', 'e', VERB], ['ing', '', VERB],
  ['er', '', ADJ], ['est', '', ADJ], ['er', 'e', ADJ], ['est', 'e', ADJ],
];

// words: Map lower-case word -> mask of its own parts of speech; inflected: Map irregular form ->
// mask of its bases' parts of speech.
function createLexicon(words, inflected) {
  // The parts of speech of the word itself, else of its bases, as a mask.
  function mask(word) {
    const [own, base] = parts(word);
    return own || base;
  }
  function feature(word) {
    const [own, base] = parts(word);
    return own || base ? `${own}/${base}` : null;
  }
  function parts(word) {
    const w = word.toLowerCase();
    const own = words.get(w) || 0;
    let base = inflected.get(w) || 0;
    for (const [ending, replacement, pos] of RULES) {
      if (w.length > ending.length + 1 && w.endsWith(ending)) {
        const b = w.slice(0, w.length - ending.length) + replacement;
        if ((words.get(b) || 0) & pos) base |= pos;
      }
    }
    // Doubled consonants before an ending: "stopped", "running", "bigger".
    const doubled = /^(.*([bdgklmnprtz]))\2(?:ed|ing|er|est)$/.exec(w);
    if (doubled && words.get(doubled[1])) base |= words.get(doubled[1]) & (VERB | ADJ);
    return [own, base];
  }
  return { feature, mask };
}

// The compact form kept in the model: "word mask" pairs joined by blanks.
function packLexicon(map) {
  return [...map].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0)).map(([w, m]) => `${w} ${m}`).join(' ');
}

// The compact form as a word list to look words up in (get(word): its mask, or undefined). The
// words stay in the one text, found by halving: tens of thousands of words made into strings and
// map entries cost the first garbage collections of a fresh service more than all their look-ups
// (each distinct word is looked up once and then kept). A text not in order is read into a Map.
function unpackLexicon(text) {
  if (!text) return new Map();
  const blanks = [];
  for (let at = text.indexOf(' '); at >= 0; at = text.indexOf(' ', at + 1)) blanks.push(at);
  blanks.push(text.length);
  if (blanks.length % 2 !== 0) return mapOf(text);
  const count = blanks.length / 2;
  // Per word: where it starts, where its mask starts (after the blank that ends the word) and
  // where that ends.
  const starts = new Int32Array(count);
  const masks = new Int32Array(count);
  const ends = new Int32Array(count);
  for (let i = 0; i < count; i++) {
    starts[i] = i === 0 ? 0 : blanks[2 * i - 1] + 1;
    masks[i] = blanks[2 * i] + 1;
    ends[i] = blanks[2 * i + 1];
  }
  const words = { text, starts, masks, ends, count, get: packedGet };
  for (let i = 1; i < count; i++) if (compareAt(words, i - 1, text.slice(starts[i], masks[i] - 1)) >= 0) return mapOf(text);
  return words;
}

function mapOf(text) {
  const map = new Map();
  const parts = text.split(' ');
  for (let i = 0; i + 1 < parts.length; i += 2) map.set(parts[i], Number(parts[i + 1]));
  return map;
}

// Word i of the packed list against word, as the sort that packed them orders strings.
function compareAt(words, i, word) {
  const { text } = words;
  const start = words.starts[i];
  const end = words.masks[i] - 1;
  const length = end - start;
  const common = Math.min(length, word.length);
  for (let j = 0; j < common; j++) {
    const d = text.charCodeAt(start + j) - word.charCodeAt(j);
    if (d !== 0) return d;
  }
  return length - word.length;
}

function packedGet(word) {
  let low = 0, high = this.count - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    const d = compareAt(this, mid, word);
    if (d === 0) return Number(this.text.slice(this.masks[mid], this.ends[mid]));
    if (d < 0) low = mid + 1;
    else high = mid - 1;
  }
  return undefined;
}

module.exports = { createLexicon, packLexicon, unpackLexicon, NOUN, VERB, ADJ, ADV, PROPER };
