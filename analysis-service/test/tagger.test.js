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
const { Tagger, reversed } = require('../lib/tagger');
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
