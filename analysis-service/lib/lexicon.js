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

function unpackLexicon(text) {
  const map = new Map();
  if (!text) return map;
  const parts = text.split(' ');
  for (let i = 0; i + 1 < parts.length; i += 2) map.set(parts[i], Number(parts[i + 1]));
  return map;
}

module.exports = { createLexicon, packLexicon, unpackLexicon, NOUN, VERB, ADJ, ADV, PROPER };
