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

  function analyze(text) {
    if (typeof text !== 'string') text = '';
    if (text.length > MAX_LINE_LENGTH) throw new LineTooLong('line too long');
    const found = tokenizer.tokenize(text);
    const tokens = found.map((t) => t.text);
    const joined = found.map((t, i) => i > 0 && found[i - 1].start + found[i - 1].text.length === t.start);
    const labels = tagger.tag(tokens, joined);
    return tokens.map((token, i) => ({
      token,
      pos: UPOS.has(labels[i].pos) ? labels[i].pos : 'X',
      tag: TAGS.has(labels[i].tag) ? labels[i].tag : 'XX',
      dep: labels[i].dep,
    }));
  }

  return { analyze };
}

module.exports = { createAnalyzer, LineTooLong, MAX_LINE_LENGTH, UPOS, TAGS };
