'use strict';
// Reads WordNet's index and exception files (Debian's wordnet-base) into the two word lists of
// lib/lexicon.js: single words with their parts of speech, irregular forms with their bases'.
const fs = require('fs');
const path = require('path');
const { NOUN, VERB, ADJ, ADV } = require('../lib/lexicon');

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
