'use strict';
// The committed model: its tokens follow the treebank's conventions, it tags plain sentences
// right, and the training program makes the same file byte for byte from the same input.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { createAnalyzer } = require('../lib/analyzer');
const { Tagger, reversed, tagSentence, labelSentence, margin, fineTag, UNSURE_MARGIN } = require('../lib/tagger');
const { prepare, taggerFeatures, labellerFeatures, tagHashesOf, joinedIn } = require('../lib/features');
const { LinearModel } = require('../lib/linear_model');
const { findTreebank } = require('../train/conllu');

const analyzer = createAnalyzer();

test('tokens follow the treebank', () => {
  const cases = [
    ["I can't go, don't you see?", ['I', 'ca', "n't", 'go', ',', 'do', "n't", 'you', 'see', '?']],
    ["It's John's car and they're gonna sell it.", ['It', "'s", 'John', "'s", 'car', 'and', 'they', "'re", 'gon', 'na', 'sell', 'it', '.']],
    ['I’m sure we’ll cope; I’d say so', ['I', '’m', 'sure', 'we', '’ll', 'cope', ';', 'I', '’d', 'say', 'so']],
    ['You cannot win', ['You', 'can', 'not', 'win']],
    ['A well-known co-worker paid $1,250.50 at 7:30pm', ['A', 'well', '-', 'known', 'co-worker', 'paid', '$', '1,250.50', 'at', '7:30', 'pm']],
    ['Mail me at jo.smith@example.com or see https://example.com/a?b=1.', ['Mail', 'me', 'at', 'jo.smith@example.com', 'or', 'see', 'https://example.com/a?b=1', '.']],
    ['Wait... what?! Great :) (really) — ok', ['Wait', '...', 'what', '?!', 'Great', ':)', '(', 'really', ')', '—', 'ok']],
    ['Mr. Smith met Dr. Jones in the U.S. on the 3rd.', ['Mr.', 'Smith', 'met', 'Dr.', 'Jones', 'in', 'the', 'U.S.', 'on', 'the', '3rd', '.']],
    ['"Quoted," she said.', ['"', 'Quoted', ',', '"', 'she', 'said', '.']],
    // The full stop that ends a line goes apart, also after an abbreviation or initials.
    ['We met at 5 p.m.', ['We', 'met', 'at', '5', 'p.m', '.']],
    ['apples, pears etc.', ['apples', ',', 'pears', 'etc', '.']],
    ['They live in the U.S.', ['They', 'live', 'in', 'the', 'U.S', '.']],
    ['Smith & Co.. Thanks', ['Smith', '&', 'Co.', '.', 'Thanks']],
    ['Capt. Hook and Drs. Ali', ['Capt.', 'Hook', 'and', 'Drs.', 'Ali']],
    // "its" that means "it's" by the words after it.
    ['its a shame but its owner left', ['it', 's', 'a', 'shame', 'but', 'its', 'owner', 'left']],
    ['its illegal to sell its old car', ['it', 's', 'illegal', 'to', 'sell', 'its', 'old', 'car']],
    // A next word that can be a noun makes "its" the possessive.
    ['weeks after its military withdrew', ['weeks', 'after', 'its', 'military', 'withdrew']],
    ['your the best', ['you', 'r', 'the', 'best']],
    // Punctuation before the next word leaves the word whole.
    ['per your (a) comments', ['per', 'your', '(', 'a', ')', 'comments']],
    // Words written together that the treebank takes apart; a list's number and its full stop.
    ['I was paying alot', ['I', 'was', 'paying', 'a', 'lot']],
    ['3. The third aspect', ['3', '.', 'The', 'third', 'aspect']],
    ['(GISB draft).doc', ['(', 'GISB', 'draft', ')', '.doc']],
    // A negation without its apostrophe, also between other punctuation.
    ['we havent seen...dont go', ['we', 'have', 'nt', 'seen', '...', 'do', 'nt', 'go']],
    // Lines drawn with punctuation, emoticons before a full stop, an ellipsis before a question.
    ['----== Posted News==----', ['----==', 'Posted', 'News', '==----']],
    ['so fun :-). really...?', ['so', 'fun', ':-)', '.', 'really', '...', '?']],
    ['(see the board): now', ['(', 'see', 'the', 'board', ')', ':', 'now']],
    ['ask @ryan or Jo/ENRON@enronXgate', ['ask', '@ryan', 'or', 'Jo', '/', 'ENRON@enronXgate']],
  ];
  for (const [line, tokens] of cases)
    assert.deepStrictEqual(analyzer.analyze(line).map((t) => t.token), tokens, line);
});

test('plain sentences are tagged right', () => {
  // [line, token, Penn tag, coarse part of speech or null for any, label or null for any]
  const cases = [
    ['The quick brown fox jumps over the lazy dog.', 'quick', 'JJ', 'ADJ', 'amod'],
    ['The quick brown fox jumps over the lazy dog.', 'jumps', 'VBZ', 'VERB', 'ROOT'],
    ['The quick brown fox jumps over the lazy dog.', 'fox', 'NN', 'NOUN', 'nsubj'],
    ['I was worried about you', 'worried', 'JJ', 'ADJ', null],
    ['I was worried about you', 'you', 'PRP', 'PRON', 'pobj'],
    ["I can't believe it", 'ca', 'MD', 'AUX', null],
    ["I can't believe it", "n't", 'RB', 'PART', null],
    ['She reads books every day', 'books', 'NNS', 'NOUN', 'dobj'],
    ['Visit https://example.com/page today', 'https://example.com/page', 'ADD', null, null],
    // Read left to right alone, "rising" is a noun; the noun after it makes it a modifier.
    ['We watched the rising sun set over the hills.', 'rising', 'JJ', 'ADJ', 'amod'],
    // A hyphen inside a word against a dash between blanks.
    ['a well-known writer', '-', 'HYPH', 'PUNCT', 'punct'],
    ['He came - and left.', '-', ',', 'PUNCT', 'punct'],
  ];
  for (const [line, token, tag, pos, dep] of cases) {
    const found = analyzer.analyze(line).find((t) => t.token === token);
    assert.ok(found, `${token} in ${line}`);
    assert.strictEqual(found.tag, tag, `${token} in ${line}`);
    if (pos) assert.strictEqual(found.pos, pos, `${token} in ${line}`);
    if (dep) assert.strictEqual(found.dep, dep, `${token} in ${line}`);
  }
});

// The tagger as the features define it, every feature looked up on its own: the left-to-right
// tagger, the right-to-left one on the tokens the first is unsure of, the labeller.
function plainTag(tagger, words, joined) {
  const n = words.length;
  const classes = tagger.tagger.classes;
  const scoresOf = (model, s, i, before) => model.add(taggerFeatures(s, i, before), new Int32Array(classes.length));
  const s = prepare(words, tagger.known, joined);
  const ahead = [];
  const { chosen } = tagSentence(s, classes, tagger.tagDict, (i, before) => {
    ahead[i] = scoresOf(tagger.tagger, s, i, before);
    return LinearModel.best(ahead[i]);
  });
  const [back, backJoined] = reversed(words, joined);
  const r = prepare(back, tagger.known, backJoined);
  const after = [];
  for (let k = 0; k < n; k++) {
    const i = n - 1 - k;
    if (ahead[i] && margin(ahead[i]) < UNSURE_MARGIN) {
      const b = scoresOf(tagger.backward, r, k, after);
      const sum = ahead[i].map((a, c) => a * tagger.tagger.scale + b[c] * tagger.backward.scale);
      chosen[i] = sum.indexOf(Math.max(...sum));
    }
    after.push(fineTag(classes[chosen[i]]));
  }
  const tags = chosen.map((c) => fineTag(classes[c]));
  const tagHashes = tagHashesOf(tags);
  const labeller = tagger.labeller;
  const labels = labelSentence(s, labeller.classes, (i, before) =>
    classes[chosen[i]].endsWith('|PUNCT')
      ? labeller.classes.indexOf('punct')
      : labeller.predict(labellerFeatures(s, tags, tagHashes, i, before)),
  );
  return tags.map((tag, i) => ({ tag, pos: classes[chosen[i]].split('|')[1], dep: labels[i] }));
}

test('the sums the tagger keeps per word and per run of tags give what the features give', () => {
  const lines = [
    'The quick brown fox jumps over the lazy dog.',
    'Fox fox FOX, the fox: a fox-like fox.',
    // The same words in a line written as a headline and in a plain one.
    'Old Man And The Sea Like Time',
    'the old man and the sea like Time',
    'THE OLD MAN AND THE SEA WAS A GOOD READ',
    'Read it, read it again and then read the reading list (the read one).',
    "I can't say it's the well-known \"co-worker\" who'd do that...",
    'Go!',
    'running',
    'He said "stop" - she stopped; they all stopped at 7:30pm near 3rd St. in the U.S.',
    'Visit www.example.com or mail jo@example.com :) #great @ryan',
    'Time flies like an arrow; fruit flies like a banana.',
    // Runs of tags that differ only in their last tag.
    'The big dog barked.',
    'The big red dog barked.',
  ];
  const same = (mine, plain, what) => assert.deepStrictEqual(Array.from(mine), Array.from(plain), what);
  // A tagger whose stores keep two entries starts afresh inside most lines.
  const small = Tagger.load(undefined, { words: 2, runs: 2 });
  for (const tagger of [Tagger.load(), small])
    for (let round = 0; round < 2; round++)
      for (const line of lines) {
        const words = analyzer.analyze(line).map((t) => t.token);
        const joined = joinedIn(line, words);
        const answer = plainTag(tagger, words, joined);
        assert.deepStrictEqual(tagger.tag(words, joined), answer, line);
        // Every token's scores, with the answer's tags and labels before it, in both reading
        // orders.
        const C = tagger.tagger.classes.length;
        const fine = answer.map((t) => tagger.fine.name.indexOf(t.tag));
        const [back, backJoined] = reversed(words, joined);
        // The line as the tagger reads it (its own buffers), and as the features define it.
        const forward = () => tagger.sentence(words, joined);
        const backward = () => tagger.backwardSentence.reverseOf(tagger.sentence(words, joined));
        for (const [reading, model, read, plain, ids] of [
          [tagger.ahead, tagger.tagger, forward, prepare(words, tagger.known, joined), fine],
          [tagger.behind, tagger.backward, backward, prepare(back, tagger.known, backJoined), fine.slice().reverse()],
        ]) {
          const tags = ids.map((id) => tagger.fine.name[id]);
          const none = tagger.fine.count;
          const s = read();
          assert.deepStrictEqual([s.n, s.headline], [plain.n, plain.headline], line);
          // Its buffers hold this line at their start: padded by two on each side, or not.
          for (const field of ['word', 'suffix3', 'amb', 'lex'])
            same(s[field].slice(0, s.n + 4), plain[field], `${line}: ${field}`);
          for (const field of ['words', 'norm', 'shape', 'glue', 'cases'])
            same(Array.from(s[field]).slice(0, s.n), plain[field], `${line}: ${field}`);
          for (let i = 0; i < s.n; i++) {
            const mine = new Int32Array(C).fill(7);
            reading.score(s, i, i > 0 ? ids[i - 1] : none, i > 1 ? ids[i - 2] : none, mine, 0);
            same(mine, model.add(taggerFeatures(plain, i, tags), new Int32Array(C)), `${line}: token ${i}`);
          }
        }
        const s = tagger.sentence(words, joined);
        const tags = answer.map((t) => t.tag);
        const tagHashes = tagHashesOf(tags);
        const labels = answer.map((t) => t.dep);
        const punct = Uint8Array.from(answer, (t) => (t.pos === 'PUNCT' ? 1 : 0));
        const plainSentence = prepare(words, tagger.known, joined);
        tagger.labelling.label(s, Int32Array.from(fine), punct, (i, scores) => {
          const plain = tagger.labeller.add(labellerFeatures(plainSentence, tags, tagHashes, i, labels), new Int32Array(scores.length));
          same(scores, plain, `${line}: label of token ${i}`);
        });
      }
});

test('a line read from its end keeps which tokens touch', () => {
  // "a-b c": the hyphen touches both words; read from the end, "b" comes first.
  assert.deepStrictEqual(reversed(['a', '-', 'b', 'c'], [false, true, true, false]), [
    ['c', 'b', '-', 'a'],
    [false, false, true, true],
  ]);
});

const treebank = findTreebank();
const wordnet = fs.existsSync('/usr/share/wordnet/index.noun');
test('training twice on the same slice gives the same file', { skip: !(treebank && wordnet) && 'no treebank or WordNet here' }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagger-train-'));
  try {
    // The first 200 sentences of the training split, as a treebank folder of their own.
    const text = fs.readFileSync(path.join(treebank, 'en_ewt-ud-train.conllu'), 'utf8');
    const blocks = text.split(/\n\s*\n/).slice(0, 200);
    fs.writeFileSync(path.join(dir, 'en_ewt-ud-train.conllu'), blocks.join('\n\n') + '\n\n');
    const train = path.join(__dirname, '..', 'train', 'train.js');
    const run = (out) => execFileSync(process.execPath, [train, '--treebank', dir, '--out', out], { stdio: 'pipe' });
    run(path.join(dir, 'a.bin'));
    run(path.join(dir, 'b.bin'));
    const a = fs.readFileSync(path.join(dir, 'a.bin'));
    assert.ok(a.length > 0);
    assert.ok(a.equals(fs.readFileSync(path.join(dir, 'b.bin'))));
    // A model trained on the slice loads and tags.
    assert.strictEqual(new Tagger(require('../lib/model_file').decodeModel(a)).tag(['Hello', 'world']).length, 2);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a store of sums gives back what it keeps, dense or sparse, and starts afresh when full', () => {
  const { SumStore } = require('../lib/sum_store');
  const width = 9;
  const store = new SumStore(width, 3);
  const rows = [
    [0, 5, -3, 0, 0, 0, 0, 0, 1], // few classes: kept sparse
    [1, -2, 3, -4, 5, -6, 7, -8, 9], // every class: kept dense
    [0, 0, 0, 0, 0, 0, 0, 0, 0],
  ];
  const add = (at, from = 2) => {
    const scores = new Int32Array(width + 4).fill(1);
    store.addTo(at, scores, from);
    const set = new Int32Array(width + 4).fill(1);
    store.copyTo(at, set, from);
    return [Array.from(scores.subarray(from, from + width), (v) => v - 1), Array.from(set.subarray(from, from + width)), scores[0], set[width + 3]];
  };
  rows.forEach((row, k) => store.put(1e12 + k, Int32Array.from(row)));
  rows.forEach((row, k) => assert.deepStrictEqual(add(store.find(1e12 + k)), [row, row, 1, 1]));
  assert.strictEqual(store.find(5), -1);
  // A sum beyond 16 bits moves the store to 32-bit integers; the rows it held stay.
  store.clear();
  store.put(1, Int32Array.from(rows[1]));
  const big = [0, 40000, 0, 0, 0, 0, 0, 0, -70000];
  store.put(2, Int32Array.from(big));
  assert.deepStrictEqual(add(store.find(2)), [big, big, 1, 1]);
  assert.deepStrictEqual(add(store.find(1)), [rows[1], rows[1], 1, 1]);
  // Full (three rows), it starts afresh: the fourth is the only one kept.
  store.put(3, Int32Array.from(rows[0]));
  store.put(4, Int32Array.from(rows[0]));
  assert.deepStrictEqual([1, 2, 3].map((k) => store.find(k)), [-1, -1, -1]);
  assert.deepStrictEqual(add(store.find(4)), [rows[0], rows[0], 1, 1]);
  // Many rows: the table grows and finds each.
  const many = new SumStore(width, 5000);
  for (let k = 0; k < 3000; k++) many.put(k * 7919, Int32Array.from(rows[1], (v) => (v * (k % 5)) | 0));
  for (let k = 0; k < 3000; k += 97) {
    const scores = new Int32Array(width);
    many.addTo(many.find(k * 7919), scores, 0);
    assert.deepStrictEqual(Array.from(scores), rows[1].map((v) => (v * (k % 5)) | 0), `row ${k}`);
  }
});

test('runs of a line split again alike, and a word split by the words after it is split anew', () => {
  // Each line twice, in both orders: the tokenizer keeps the split of runs it met before.
  const lines = [
    "your the best, your (a) comments and your car; its a shame but its owner left",
    "don't say you'd come home... I won't: U.S. e-mail :) ok.",
  ];
  const fresh = () => createAnalyzer();
  const once = lines.map((line) => fresh().analyze(line).map((t) => t.token));
  const same = fresh();
  for (const order of [[0, 1, 0, 1], [1, 0, 1, 0]])
    for (const k of order) assert.deepStrictEqual(same.analyze(lines[k]).map((t) => t.token), once[k], lines[k]);
  assert.deepStrictEqual(once[0].slice(0, 3), ['you', 'r', 'the']);
  assert.ok(once[0].includes('your') && once[0].includes('its'));
});

test('the packed word list finds what a map of it finds', () => {
  const { packLexicon, unpackLexicon } = require('../lib/lexicon');
  const map = new Map([['run', 2], ['running', 3], ['runs', 1], ['a', 4], ['zebra', 1], ['café', 5], ['Zulu', 17], ['ab', 8]]);
  const packed = unpackLexicon(packLexicon(map));
  assert.ok(!(packed instanceof Map));
  for (const [word, mask] of map) assert.strictEqual(packed.get(word), mask, word);
  for (const word of ['', 'r', 'ru', 'runn', 'runningg', 'b', 'zz', 'caf', 'zulu', 'Z', 'aa'])
    assert.strictEqual(packed.get(word), undefined, word);
  // A text out of order is read whole into a map.
  const unordered = unpackLexicon('b 1 a 2');
  assert.deepStrictEqual([unordered.get('a'), unordered.get('b'), unordered.get('c')], [2, 1, undefined]);
  assert.strictEqual(unpackLexicon('').get('a'), undefined);
});
