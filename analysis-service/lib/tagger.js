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
const { prepare, wordFeatures, contextFeatures, labellerFeatures, tagHashesOf, normalise } = require('./features');
const { createLexicon, unpackLexicon, NOUN, VERB, ADJ, ADV, PROPER } = require('./lexicon');

const MODEL_FILE = path.join(__dirname, '..', 'model', 'tagger.bin');
// Words whose share of the tag scores is kept; the store starts afresh when full.
const WORD_CACHE_SIZE = 50000;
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

// How far the best class's score stands above the next one's.
function margin(scores) {
  let first = -Infinity, second = -Infinity;
  for (const v of scores) {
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

class Tagger {
  constructor(model) {
    const { header, classifiers } = model;
    this.tagger = classifiers.tagger;
    // A model without the right-to-left tagger tags left to right only.
    const backward = classifiers.backward;
    this.backward = backward && backward.classes.join('\n') === this.tagger.classes.join('\n') ? backward : null;
    this.labeller = classifiers.labeller;
    this.known = knownWords(header);
    this.tagDict = new Map(Object.entries(header.tagDict));
    this.header = header;
    this.wordScores = new Map([[this.tagger, new Map()], [this.backward, new Map()]]);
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
    return [[PROPER, 'NNP'], [NOUN, 'NN'], [VERB, 'VB'], [ADJ, 'JJ'], [ADV, 'RB']].filter(([bit]) => mask & bit).map(([, tag]) => tag).join(' ');
  }

  static load(file = MODEL_FILE) {
    return new Tagger(decodeModel(fs.readFileSync(file)));
  }

  // A tagger's scores of a token's own text, kept per word.
  scoresOfWord(model, sentence, i) {
    const raw = sentence.words[i];
    const cache = this.wordScores.get(model);
    let scores = cache.get(raw);
    if (!scores) {
      this.features.length = 0;
      scores = model.add(wordFeatures(sentence, i, this.features), new Int32Array(model.classes.length));
      if (cache.size >= WORD_CACHE_SIZE) cache.clear();
      cache.set(raw, scores);
    }
    return scores;
  }

  // One tagger's pass over a sentence in its own reading order: per token the scores of every
  // class, each token read after the tags chosen for the tokens before it.
  pass(model, sentence) {
    const all = new Array(sentence.n);
    tagSentence(sentence, model.classes, this.tagDict, (i, before) => {
      const scores = this.scoresOfWord(model, sentence, i).slice();
      this.features.length = 0;
      all[i] = model.add(contextFeatures(sentence, i, before, this.features), scores);
      return LinearModel.best(scores);
    });
    return all;
  }

  // The right-to-left tagger's word on the tokens the left-to-right one was unsure of (ahead: its
  // scores; chosen: the classes so far, changed in place). Read from the end, such a token takes
  // the class with the highest sum of both taggers' scores, after the tags settled for the tokens
  // that follow it; a sure token keeps its class, which spares most of the second reading.
  reconsider(words, joined, ahead, chosen) {
    const n = words.length;
    const unsure = ahead.map((a) => a !== undefined && margin(a) < UNSURE_MARGIN);
    if (!unsure.includes(true)) return;
    const [back, backJoined] = reversed(words, joined);
    const sentence = prepare(back, this.known, backJoined);
    const classes = this.tagger.classes;
    // Each tagger's weights are integers of its own scale.
    const wa = this.tagger.scale, wb = this.backward.scale;
    const after = [];
    for (let k = 0; k < n; k++) {
      const i = n - 1 - k;
      if (unsure[i]) {
        const a = ahead[i];
        const b = this.scoresOfWord(this.backward, sentence, k).slice();
        this.features.length = 0;
        this.backward.add(contextFeatures(sentence, k, after, this.features), b);
        let best = 0;
        let most = a[0] * wa + b[0] * wb;
        for (let c = 1; c < a.length; c++) {
          const score = a[c] * wa + b[c] * wb;
          if (score > most) {
            best = c;
            most = score;
          }
        }
        chosen[i] = best;
      }
      after.push(fineTag(classes[chosen[i]]));
    }
  }

  // words: token texts; joined[i]: token i follows token i - 1 without a blank. Gives
  // [{ tag, pos, dep }] in the same order.
  tag(words, joined = []) {
    if (words.length === 0) return [];
    const sentence = prepare(words, this.known, joined);
    const classes = this.tagger.classes;
    const ahead = this.pass(this.tagger, sentence);
    const chosen = words.map((word, i) => {
      const fixed = this.tagDict.get(word);
      return fixed !== undefined ? fixed : LinearModel.best(ahead[i]);
    });
    if (this.backward) this.reconsider(words, joined, ahead, chosen);
    const tags = chosen.map((c) => fineTag(classes[c]));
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

module.exports = { Tagger, tagSentence, labelSentence, knownWords, reversed, MODEL_FILE };
