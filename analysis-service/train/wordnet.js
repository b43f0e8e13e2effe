'use strict';
// Reads WordNet's index and exception files (Debian's wordnet-base) into the two word lists of
// lib/lexicon.js: single words with their parts of speech, irregular forms with their bases'.
const fs = require('fs');
const path = require('path');
const { NOUN, VERB, ADJ, ADV, PROPER } = require('../lib/lexicon');

const FILES = [['noun', NOUN], ['verb', VERB], ['adj', ADJ], ['adv', ADV]];

function readWordnet(dir = '/usr/share/wordnet') {
  const words = new Map();
  const inflected = new Map();
  for (const [name, pos] of FILES) {
    for (const line of fs.readFileSync(path.join(dir, `index.${name}`), 'utf8').split('\n')) {
      if (line.startsWith(' ') || line === '') continue;
      const lemma = line.slice(0, line.indexOf(' '));
      if (!/^[a-z][a-z'-]*$/.test(lemma)) continue;
      words.set(lemma, (words.get(lemma) || 0) | pos);
    }
  }
  // Nouns whose every sense is written with a capital are names ("Houston", "Kerala"): a strong
  // hint for a word the treebank never showed.
  const capitalised = new Set();
  const lower = new Set();
  for (const line of fs.readFileSync(path.join(dir, 'data.noun'), 'utf8').split('\n')) {
    if (!/^\d{8} /.test(line)) continue;
    const fields = line.split(' ');
    const count = parseInt(fields[3], 16);
    for (let k = 0; k < count; k++) {
      const word = fields[4 + 2 * k];
      if (!/^[A-Za-z][a-z'-]*$/.test(word)) continue;
      (word[0] === word[0].toLowerCase() ? lower : capitalised).add(word.toLowerCase());
    }
  }
  for (const word of capitalised) if (!lower.has(word) && words.has(word)) words.set(word, words.get(word) | PROPER);
  for (const [name, pos] of FILES) {
    for (const line of fs.readFileSync(path.join(dir, `${name}.exc`), 'utf8').split('\n')) {
      const [form] = line.split(' ');
      if (!form || !/^[a-z][a-z'-]*$/.test(form)) continue;
      inflected.set(form, (inflected.get(form) || 0) | pos);
    }
  }
  return { words, inflected };
}

module.exports = { readWordnet };
