'use strict';
// Splits an English line into tokens and gives each its coarse part of speech (Universal
// Dependencies), its fine-grained Penn Treebank tag and its dependency label, from the tagger
// trained on an English treebank (model/tagger.bin).

const { Tagger, MODEL_FILE } = require('./tagger');
const { createTokenizer } = require('./tokenizer');

const UPOS = new Set([
  'ADJ', 'ADP', 'ADV', 'AUX', 'CCONJ', 'DET', 'INTJ', 'NOUN', 'NUM', 'PART', 'PRON', 'PROPN', 'PUNCT', 'SCONJ',
  'SYM', 'VERB', 'X',
]);

const TAGS = new Set([
  'NN', 'NNS', 'NNP', 'NNPS', 'VB', 'VBD', 'VBG', 'VBN', 'VBP', 'VBZ', 'JJ', 'JJR', 'JJS', 'RB', 'RBR', 'RBS', 'PRP',
  'PRP$', 'WP', 'WP$', 'DT', 'PDT', 'WDT', 'CC', 'IN', 'TO', 'MD', 'CD', 'EX', 'FW', 'LS', 'POS', 'RP', 'SYM', 'UH',
  '.', ',', ':', '``', "''", '-LRB-', '-RRB-', '-LSB-', '-RSB-', '-LCB-', '-RCB-', '$', '#', 'WRB', 'NFP', '_SP',
  'AFX', 'HYPH', 'ADD', 'GW', 'XX',
]);

// Longest line analysed; a longer one is refused.
const MAX_LINE_LENGTH = 5000;

class LineTooLong extends Error {}

function createAnalyzer(modelFile = MODEL_FILE) {
  const tagger = Tagger.load(modelFile);
  const tokenizer = createTokenizer(tagger.header.tokenizer, (word) => tagger.possibleTags(word));
  // The answer's part of speech and tag of each of the tagger's classes, and its labels.
  const classes = tagger.tagger.classes;
  const posOf = classes.map((c, i) => (UPOS.has(tagger.posOf[i]) ? tagger.posOf[i] : 'X'));
  const tagOf = classes.map((c, i) => {
    const tag = tagger.fine.name[tagger.fine.ofClass[i]];
    return TAGS.has(tag) ? tag : 'XX';
  });
  const depOf = tagger.labeller.classes;
  const words = [];
  const joined = [];

  function analyze(text) {
    if (typeof text !== 'string') text = '';
    if (text.length > MAX_LINE_LENGTH) throw new LineTooLong('line too long');
    const found = tokenizer.pieces(text);
    const n = found.length;
    if (n === 0) return [];
    words.length = n;
    joined.length = n;
    for (let i = 0; i < n; i++) {
      const [token, start] = found[i];
      words[i] = token;
      joined[i] = i > 0 && found[i - 1][1] + found[i - 1][0].length === start;
    }
    const { chosen, labelIds } = tagger.run(words, joined);
    const out = new Array(n);
    for (let i = 0; i < n; i++) {
      const c = chosen[i];
      out[i] = { token: words[i], pos: posOf[c], tag: tagOf[c], dep: depOf[labelIds[i]] };
    }
    return out;
  }

  return { analyze };
}

module.exports = { createAnalyzer, LineTooLong, MAX_LINE_LENGTH, UPOS, TAGS };
