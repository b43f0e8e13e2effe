'use strict';
// Tags a sentence's tokens left to right: each token gets a Penn Treebank tag with its
// Universal Dependencies part of speech (one class "TAG|POS", so the two always agree), then a
// dependency label from the tags of the whole sentence. Frequent words that the treebank tags
// one way only take that tag without the classifier.

const fs = require('fs');
const path = require('path');
const { decodeModel } = require('./model_file');
const { LinearModel } = require('./linear_model');
const { prepare, wordFeatures, contextFeatures, labellerFeatures, tagHashesOf, normalise } = require('./features');
const { createLexicon, unpackLexicon, NOUN, VERB, ADJ, ADV } = require('./lexicon');

const MODEL_FILE = path.join(__dirname, '..', 'model', 'tagger.bin');
// Words whose share of the tag scores is kept; the store starts afresh when full.
const WORD_CACHE_SIZE = 50000;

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

class Tagger {
  constructor(model) {
    const { header, classifiers } = model;
    this.tagger = classifiers.tagger;
    this.labeller = classifiers.labeller;
    this.known = knownWords(header);
    this.tagDict = new Map(Object.entries(header.tagDict));
    this.header = header;
    this.wordScores = new Map();
    this.features = [];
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
    return [[NOUN, 'NN'], [VERB, 'VB'], [ADJ, 'JJ'], [ADV, 'RB']].filter(([bit]) => mask & bit).map(([, tag]) => tag).join(' ');
  }

  static load(file = MODEL_FILE) {
    return new Tagger(decodeModel(fs.readFileSync(file)));
  }

  // The tag scores of a token's own text, kept per word.
  scoresOfWord(sentence, i) {
    const raw = sentence.words[i];
    let scores = this.wordScores.get(raw);
    if (!scores) {
      this.features.length = 0;
      scores = this.tagger.add(wordFeatures(sentence, i, this.features), new Int32Array(this.tagger.classes.length));
      if (this.wordScores.size >= WORD_CACHE_SIZE) this.wordScores.clear();
      this.wordScores.set(raw, scores);
    }
    return scores;
  }

  // words: token texts. Gives [{ tag, pos, dep }] in the same order.
  tag(words) {
    if (words.length === 0) return [];
    const sentence = prepare(words, this.known);
    const classes = this.tagger.classes;
    const scores = new Int32Array(classes.length);
    const { tags, chosen } = tagSentence(sentence, classes, this.tagDict, (i, before) => {
      scores.set(this.scoresOfWord(sentence, i));
      this.features.length = 0;
      return LinearModel.best(this.tagger.add(contextFeatures(sentence, i, before, this.features), scores));
    });
    const tagHashes = tagHashesOf(tags);
    // Punctuation is always "punct" in the treebank; the classifier is asked for the words.
    const punct = this.labeller.classes.indexOf('punct');
    const labels = labelSentence(sentence, this.labeller.classes, (i, before) =>
      punct >= 0 && classes[chosen[i]].endsWith('|PUNCT')
        ? punct
        : this.labeller.predict(labellerFeatures(sentence, tags, tagHashes, i, before)),
    );
    return words.map((_, i) => {
      const name = classes[chosen[i]];
      return { tag: tags[i], pos: name.slice(name.indexOf('|') + 1), dep: labels[i] };
    });
  }
}

module.exports = { Tagger, tagSentence, labelSentence, knownWords, MODEL_FILE };
