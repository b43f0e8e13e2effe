'use strict';
// The pipeline before the trained tagger, kept as the throughput bench's baseline.
// Splits an English line into tokens and gives each its coarse part of speech (Universal
// Dependencies) and its fine-grained Penn Treebank tag. The tokens come from the language model;
// the Penn tags from the tagger run over the same tokens, so both lists line up one to one.

// The label sets and the line limit are the service's own.
const { UPOS, TAGS, MAX_LINE_LENGTH, LineTooLong } = require('../../analysis-service/lib/analyzer');

const BRACKETS = { '(': '-LRB-', ')': '-RRB-', '[': '-LSB-', ']': '-RSB-', '{': '-LCB-', '}': '-RCB-' };
const OPENING_QUOTES = new Set(['``', '“', '‘']);
const CLOSING_QUOTES = new Set(["''", '”', '’']);

const OPEN_CLASS_OF_UPOS = { NOUN: 'n', PROPN: 'n', VERB: 'v', ADJ: 'adj', ADV: 'adv' };
const OPEN_CLASS_OF_TAG = {
  NN: 'n', NNS: 'n', NNP: 'n', NNPS: 'n', VB: 'v', VBD: 'v', VBG: 'v', VBN: 'v', VBP: 'v', VBZ: 'v',
  JJ: 'adj', JJR: 'adj', JJS: 'adj', RB: 'adv', RBR: 'adv', RBS: 'adv',
};

function createAnalyzer() {
  const winkNLP = require('wink-nlp');
  const model = require('wink-eng-lite-web-model');
  const posTagger = require('wink-pos-tagger');
  const nlp = winkNLP(model);
  const its = nlp.its;
  const tagger = posTagger();

  function pennTag(token, type, upos, tagged, quoteState) {
    if (/^\s+$/.test(token)) return '_SP';
    if (BRACKETS[token]) return BRACKETS[token];
    if (token === '"') {
      quoteState.open = !quoteState.open;
      return quoteState.open ? '``' : "''";
    }
    if (OPENING_QUOTES.has(token)) return '``';
    if (CLOSING_QUOTES.has(token) && upos === 'PUNCT') return "''";
    if (type === 'currency') return '$';
    if (token === '#') return '#';
    if (type === 'number' || upos === 'NUM') return tagged && tagged.startsWith('CD') ? 'CD' : (tagged === 'LS' ? 'LS' : 'CD');
    if (type === 'symbol') return token === '&' ? 'CC' : (token === '-' ? 'HYPH' : 'SYM');
    if (type === 'unk') return 'XX';
    const tag = TAGS.has(tagged) ? tagged : 'XX';
    // Where the two packages disagree on the open class (noun, verb, adjective, adverb), the
    // model's coarse class, which sees the context, settles it: an adjectival participle is an
    // adjective, a gerund used as a noun is a noun, "jumps" after a subject is a verb. Measured on
    // a treebank this raises both the Penn accuracy and the learner's abbreviation.
    const modelClass = OPEN_CLASS_OF_UPOS[upos];
    const taggerClass = OPEN_CLASS_OF_TAG[tag];
    if (modelClass && taggerClass && modelClass !== taggerClass) {
      if (upos === 'NOUN') return tag === 'VBZ' && token.endsWith('s') ? 'NNS' : 'NN';
      if (upos === 'PROPN') return 'NNP';
      if (upos === 'VERB') return tag === 'NNS' ? 'VBZ' : 'VB';
      if (upos === 'ADJ') return 'JJ';
      return 'RB';
    }
    return tag;
  }

  function analyze(text) {
    if (typeof text !== 'string') text = '';
    if (text.length > MAX_LINE_LENGTH) throw new LineTooLong('line too long');
    const doc = nlp.readDoc(text);
    const tokens = doc.tokens();
    const values = tokens.out(its.value);
    const pos = tokens.out(its.pos);
    const types = tokens.out(its.type);
    const keep = [];
    for (let i = 0; i < values.length; i++) if (values[i] && values[i].trim() !== '') keep.push(i);
    const tagged = keep.length ? tagger.tagRawTokens(keep.map((i) => values[i])) : [];
    const quoteState = { open: false };
    return keep.map((i, k) => {
      const upos = UPOS.has(pos[i]) ? pos[i] : 'X';
      return {
        token: values[i],
        pos: upos,
        tag: pennTag(values[i], types[i], upos, tagged[k] && tagged[k].pos, quoteState),
        dep: '',
      };
    });
  }

  return { analyze };
}

module.exports = { createAnalyzer, LineTooLong, MAX_LINE_LENGTH, UPOS, TAGS };
