#!/usr/bin/env node
'use strict';
// Trains the service's tagger and labeller on the treebank's training split and writes the model.
//   node train/train.js [--treebank DIR] [--out FILE] [--sentences N] [--dev]
// --sentences trains on the first N sentences only; --dev prints the development split's
// accuracy on gold tokens at the end (the development split is never trained on). WordNet comes
// from Debian's wordnet-base. Same input, same model file, byte for byte: the shuffles use a
// fixed seed.
const fs = require('fs');
const path = require('path');
const { readConllu, findTreebank } = require('./conllu');
const { AveragedPerceptron, seededRandom, shuffle } = require('./perceptron');
const { prepare, taggerFeatures, labellerFeatures, tagHashesOf, joinedIn } = require('../lib/features');
const { tagSentence, labelSentence, Tagger, reversed } = require('../lib/tagger');
const { encodeModel, decodeModel } = require('../lib/model_file');
const { createTokenizer } = require('../lib/tokenizer');
const { createLexicon, packLexicon } = require('../lib/lexicon');
const { readWordnet } = require('./wordnet');

const SEED = 20240611;
const TAGGER_ROUNDS = 12;
const LABELLER_ROUNDS = 6;
const MIN_FEATURE_COUNT = 2;
// A word takes its tag without the classifier when seen this often with one tag this share.
const DICT_MIN_COUNT = 20;
const DICT_MIN_SHARE = 0.995;
// Words seen this often carry the set of their tags as a feature.
const AMBIGUITY_MIN_COUNT = 5;
const AMBIGUITY_MIN_SHARE = 0.05;

function options(argv) {
  const out = { out: path.join(__dirname, '..', 'model', 'tagger.bin'), sentences: 0, dev: false, treebank: null };
  for (let i = 2; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--treebank') out.treebank = argv[++i];
    else if (a === '--out') out.out = argv[++i];
    else if (a === '--sentences') out.sentences = Number(argv[++i]);
    else if (a === '--dev') out.dev = true;
    else throw new Error(`unknown argument ${a}`);
  }
  out.treebank = out.treebank || findTreebank();
  if (!out.treebank) throw new Error('treebank folder not found: give --treebank or ORVAN_TREEBANK_DIR');
  return out;
}

function classOf(word) {
  return `${word.xpos}|${word.upos}`;
}

function buildLexicon(sentences, tagClasses) {
  const byWord = new Map();
  const byNorm = new Map();
  const { normalise } = require('../lib/features');
  for (const s of sentences)
    for (const w of s.words) {
      for (const [map, key, value] of [
        [byWord, w.form, classOf(w)],
        [byNorm, normalise(w.form), w.xpos],
      ]) {
        let counts = map.get(key);
        if (!counts) map.set(key, (counts = new Map()));
        counts.set(value, (counts.get(value) || 0) + 1);
      }
    }
  const tagDict = {};
  for (const [word, counts] of [...byWord].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0))) {
    const total = [...counts.values()].reduce((a, b) => a + b, 0);
    const [best, n] = [...counts].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1))[0];
    if (total >= DICT_MIN_COUNT && n / total >= DICT_MIN_SHARE) tagDict[word] = tagClasses.indexOf(best);
  }
  const ambiguity = {};
  for (const [word, counts] of [...byNorm].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0))) {
    const total = [...counts.values()].reduce((a, b) => a + b, 0);
    if (total < AMBIGUITY_MIN_COUNT) continue;
    ambiguity[word] = [...counts]
      .filter(([, n]) => n / total >= AMBIGUITY_MIN_SHARE)
      .map(([t]) => t)
      .sort()
      .join(' ');
  }
  return { tagDict, ambiguity };
}

// What the tokenizer needs beyond its rules: words with punctuation that the treebank keeps whole
// ("e-mail", "Inc.") and words it splits without an apostrophe ("cannot", "gonna").
function buildTokenizerLexicon(sentences) {
  const plain = createTokenizer({});
  const whole = new Map();
  const splitCounts = new Map();
  const singleCounts = new Map();
  const gluedCounts = new Map();
  const nextCounts = new Map(); // word -> next word -> { split, single }
  const prefixCounts = new Map(); // word before a hyphen -> { joined, apart }
  const countPrefix = (prefix, key) => {
    const p = prefix.toLowerCase();
    if (!prefixCounts.has(p)) prefixCounts.set(p, { joined: 0, apart: 0 });
    prefixCounts.get(p)[key]++;
  };
  const countNext = (word, next, key) => {
    if (!nextCounts.has(word)) nextCounts.set(word, new Map());
    const m = nextCounts.get(word);
    if (!m.has(next)) m.set(next, { split: 0, single: 0 });
    m.get(next)[key]++;
  };
  for (const s of sentences) {
    const multiAt = new Map(s.multi.map((m) => [m.first, m]));
    for (let k = 0; k < s.words.length; k++) {
      const w = s.words[k];
      const joined = /^([\p{L}]+)-[\p{L}]/u.exec(w.form);
      if (joined) countPrefix(joined[1], 'joined');
      if (w.form === '-' && k > 0 && k + 1 < s.words.length && /^[\p{L}]+$/u.test(s.words[k - 1].form) &&
          s.text.includes(s.words[k - 1].form + '-' + s.words[k + 1].form)) {
        countPrefix(s.words[k - 1].form, 'apart');
      }
      const m = multiAt.get(k + 1);
      const after = m ? s.words[m.last] : s.words[k + 1];
      const next = after ? after.form.toLowerCase() : '';
      if (m) countNext(m.form.toLowerCase(), next, 'split');
      else countNext(w.form.toLowerCase(), next, 'single');
    }
    for (const w of s.words) {
      const lower = w.form.toLowerCase();
      singleCounts.set(lower, (singleCounts.get(lower) || 0) + 1);
      if (!/[\p{L}\p{N}]/u.test(w.form) || !/[^\p{L}\p{N}]/u.test(w.form) || /[\s'’]/.test(w.form)) continue;
      const pieces = plain.tokenize(w.form);
      if (pieces.length === 1) continue;
      whole.set(lower, (whole.get(lower) || 0) + 1);
    }
    // Words written together that the treebank takes as two ("alot" as "a" "lot"), counted like
    // the splits it marks as one written token.
    const forms = s.words.map((w) => w.form);
    const joined = joinedIn(s.text, forms);
    const inMulti = new Set(s.multi.flatMap((m) => forms.slice(m.first - 1, m.last).map((_, j) => m.first - 1 + j)));
    for (let k = 1; k < forms.length; k++) {
      if (!joined[k] || inMulti.has(k) || inMulti.has(k - 1)) continue;
      if (!/^\p{L}+$/u.test(forms[k - 1]) || !/^\p{L}+$/u.test(forms[k])) continue;
      const key = JSON.stringify([(forms[k - 1] + forms[k]).toLowerCase(), [forms[k - 1].length, forms[k].length]]);
      gluedCounts.set(key, (gluedCounts.get(key) || 0) + 1);
    }
    for (const m of s.multi) {
      const parts = s.words.slice(m.first - 1, m.last).map((w) => w.form.toLowerCase());
      const lower = m.form.toLowerCase();
      if (/['’]/.test(lower) || parts.join('') !== lower) continue;
      const key = JSON.stringify([lower, parts.map((p) => p.length)]);
      splitCounts.set(key, (splitCounts.get(key) || 0) + 1);
    }
  }
  // A pair seen written together once may be a slip of one writer's keyboard.
  for (const [key, n] of gluedCounts) if (n >= 2) splitCounts.set(key, (splitCounts.get(key) || 0) + n);
  const splits = {};
  const contextSplits = {};
  for (const [key, n] of [...splitCounts].sort()) {
    const [word, lengths] = JSON.parse(key);
    if (n > (singleCounts.get(word) || 0)) splits[word] = lengths;
    else if (n >= 5) {
      // Split only before the words that follow the split form more often than the whole one.
      const next = [...(nextCounts.get(word) || new Map())]
        .filter(([, c]) => c.split > c.single)
        .map(([w]) => w)
        .sort();
      if (next.length) contextSplits[word] = { lengths, next };
    }
  }
  const prefixes = [...prefixCounts]
    .filter(([, c]) => c.joined >= 3 && c.joined > c.apart)
    .map(([p]) => p)
    .sort();
  return {
    // A number with a full stop ("3.") is a list's number or ends a sentence far more often.
    whole: [...whole].filter(([w]) => !/^\d+\.$/.test(w)).map(([w]) => w).sort(),
    splits,
    contextSplits,
    prefixes,
  };
}

// How the treebank writes each word seen often enough inside a sentence: lower case, capitalised
// or both.
function buildCases(sentences) {
  const { normalise } = require('../lib/features');
  const counts = new Map();
  for (const s of sentences)
    s.words.forEach((w, k) => {
      if (k === 0 || !/^[A-Za-z]/.test(w.form)) return;
      const key = normalise(w.form);
      if (!counts.has(key)) counts.set(key, { lower: 0, upper: 0 });
      counts.get(key)[w.form[0] === w.form[0].toLowerCase() ? 'lower' : 'upper']++;
    });
  const cases = {};
  for (const [word, { lower, upper }] of [...counts].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0))) {
    if (lower + upper < 3) continue;
    cases[word] = lower >= 0.9 * (lower + upper) ? 'l' : upper >= 0.9 * (lower + upper) ? 'C' : 'm';
  }
  return cases;
}

function evaluate(tagger, sentences) {
  let total = 0, xpos = 0, upos = 0, dep = 0;
  for (const s of sentences) {
    const forms = s.words.map((w) => w.form);
    const out = tagger.tag(forms, joinedIn(s.text, forms));
    s.words.forEach((w, i) => {
      total++;
      if (out[i].tag === w.xpos) xpos++;
      if (out[i].pos === w.upos) upos++;
      if (out[i].dep === w.dep) dep++;
    });
  }
  return `Penn ${(xpos / total).toFixed(4)} UPOS ${(upos / total).toFixed(4)} label ${(dep / total).toFixed(4)}`;
}

function main() {
  const opt = options(process.argv);
  let train = readConllu(path.join(opt.treebank, 'en_ewt-ud-train.conllu'));
  if (opt.sentences > 0) train = train.slice(0, opt.sentences);
  const dev = opt.dev ? readConllu(path.join(opt.treebank, 'en_ewt-ud-dev.conllu')) : [];
  const random = seededRandom(SEED);

  const tagClasses = [...new Set(train.flatMap((s) => s.words.map(classOf)))].sort();
  const labelClasses = [...new Set(train.flatMap((s) => s.words.map((w) => w.dep)))].sort();
  const { tagDict, ambiguity } = buildLexicon(train, tagClasses);
  const wordnet = readWordnet();
  const cases = buildCases(train);
  const known = {
    ambiguity: new Map(Object.entries(ambiguity)),
    cases: new Map(Object.entries(cases)),
    lexicon: createLexicon(wordnet.words, wordnet.inflected),
  };
  const tagDictMap = new Map(Object.entries(tagDict));
  const prepared = train.map((s) => {
    const forms = s.words.map((w) => w.form);
    return { gold: s.words, sentence: prepare(forms, known, joinedIn(s.text, forms)) };
  });
  const header = {
    ambiguity,
    cases,
    tagDict,
    tokenizer: buildTokenizerLexicon(train),
    lexicon: { words: packLexicon(wordnet.words), inflected: packLexicon(wordnet.inflected) },
  };
  const snapshot = (taggerModel, backwardModel, labellerModel) =>
    encodeModel(header, {
      tagger: { classes: tagClasses, weights: taggerModel.averaged() },
      backward: { classes: tagClasses, weights: backwardModel.averaged() },
      labeller: { classes: labelClasses, weights: labellerModel.averaged() },
    });

  // Features that occur at least twice with the gold history.
  const frequentIn = (sentences, withLabels) => {
    const counts = new Map();
    const count = (f) => counts.set(f, (counts.get(f) || 0) + 1);
    for (const { gold, sentence } of sentences) {
      const tags = gold.map((w) => w.xpos);
      const labels = gold.map((w) => w.dep);
      const tagHashes = tagHashesOf(tags);
      for (let i = 0; i < sentence.n; i++) {
        taggerFeatures(sentence, i, tags).forEach(count);
        if (withLabels) labellerFeatures(sentence, tags, tagHashes, i, labels).forEach(count);
      }
    }
    return (f) => counts.get(f) >= MIN_FEATURE_COUNT;
  };
  const frequent = frequentIn(prepared, true);

  // The taggers and the labeller learn from their own choices for the tokens before, as they
  // will meet them.
  const trainTagger = (sentences, frequentFeature, name) => {
    const order = sentences.slice();
    const model = new AveragedPerceptron(tagClasses.length, frequentFeature);
    for (let round = 1; round <= TAGGER_ROUNDS; round++) {
      shuffle(order, random);
      for (const { gold, sentence } of order) {
        tagSentence(sentence, tagClasses, tagDictMap, (i, before) => {
          const features = taggerFeatures(sentence, i, before);
          const guess = model.predict(features);
          model.update(features, tagClasses.indexOf(classOf(gold[i])), guess);
          return guess;
        });
      }
      process.stderr.write(`${name} round ${round}\n`);
    }
    return model;
  };
  const tagger = trainTagger(prepared, frequent, 'tagger');
  // The right-to-left tagger reads every sentence from its end.
  const fromEnd = train.map((s) => {
    const forms = s.words.map((w) => w.form);
    const [back, backJoined] = reversed(forms, joinedIn(s.text, forms));
    return { gold: s.words.slice().reverse(), sentence: prepare(back, known, backJoined) };
  });
  const backward = trainTagger(fromEnd, frequentIn(fromEnd, false), 'backward tagger');
  const order = prepared.slice();

  const labeller = new AveragedPerceptron(labelClasses.length, frequent);
  for (let round = 1; round <= LABELLER_ROUNDS; round++) {
    shuffle(order, random);
    for (const { gold, sentence } of order) {
      const tags = gold.map((w) => w.xpos);
      const tagHashes = tagHashesOf(tags);
      labelSentence(sentence, labelClasses, (i, before) => {
        const features = labellerFeatures(sentence, tags, tagHashes, i, before);
        const guess = labeller.predict(features);
        labeller.update(features, labelClasses.indexOf(gold[i].dep), guess);
        return guess;
      });
    }
    process.stderr.write(`labeller round ${round}\n`);
  }
  if (opt.dev) {
    const model = new Tagger(decodeModel(snapshot(tagger, backward, labeller)));
    process.stderr.write(`dev: ${evaluate(model, dev)}\n`);
  }

  const bytes = snapshot(tagger, backward, labeller);
  fs.mkdirSync(path.dirname(opt.out), { recursive: true });
  fs.writeFileSync(opt.out, bytes);
  process.stderr.write(`wrote ${opt.out} (${bytes.length} bytes)\n`);
}

if (require.main === module) main();

module.exports = { buildTokenizerLexicon };
