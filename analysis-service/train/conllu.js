'use strict';
// Reads a treebank in CoNLL-U form: per sentence its text and its syntactic words with the
// coarse and fine tags and the dependency label in the names the application's rules know.

const fs = require('fs');

// A Universal Dependencies relation in the label set the application's abbreviation rules read
// (subject, object and prepositional labels of the older English scheme).
function mapDep(deprel) {
  const base = deprel.split(':')[0];
  if (deprel === 'nsubj:pass') return 'nsubjpass';
  if (deprel === 'csubj:pass') return 'csubjpass';
  if (base === 'obj') return 'dobj';
  if (base === 'obl' || base === 'nmod') return 'pobj';
  if (base === 'case') return 'prep';
  if (base === 'root') return 'ROOT';
  return base;
}

// [{ text, words: [{ form, upos, xpos, dep, head }], multi: [{ first, last, form }] }]
function readConllu(file) {
  const sentences = [];
  let current = null;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (line.startsWith('# text = ')) {
      current = { text: line.slice(9), words: [], multi: [] };
    } else if (line.trim() === '') {
      if (current && current.words.length) sentences.push(current);
      current = null;
    } else if (current && !line.startsWith('#')) {
      const c = line.split('\t');
      if (c[0].includes('.')) continue;
      if (c[0].includes('-')) {
        const [first, last] = c[0].split('-').map(Number);
        current.multi.push({ first, last, form: c[1] });
        continue;
      }
      current.words.push({ form: c[1], upos: c[3], xpos: c[4], head: Number(c[6]), dep: mapDep(c[7]) });
    }
  }
  return sentences;
}

module.exports = { readConllu, mapDep };

// The treebank folder: ORVAN_TREEBANK_DIR, else the first "shared/data/ud-ewt" found in a folder
// above the service.
function findTreebank() {
  const path = require('path');
  if (process.env.ORVAN_TREEBANK_DIR) return process.env.ORVAN_TREEBANK_DIR;
  for (let dir = path.resolve(__dirname, '..', '..'); ; dir = path.dirname(dir)) {
    const candidate = path.join(dir, 'shared', 'data', 'ud-ewt');
    if (fs.existsSync(path.join(candidate, 'en_ewt-ud-train.conllu'))) return candidate;
    if (path.dirname(dir) === dir) return null;
  }
}

module.exports.findTreebank = findTreebank;
