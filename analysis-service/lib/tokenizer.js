'use strict';
// Splits an English line into tokens the way the treebank the tagger learned from splits its
// text: punctuation apart from words (runs such as "..." or "!!!" stay one token), clitics as
// tokens of their own ("ca" "n't", "John" "'s", "they" "'re"), hyphens and slashes between words
// apart; URLs, e-mail addresses, numbers with separators, emoticons and the words with
// punctuation that the treebank keeps whole ("e-mail", "Mr.", "U.S.") stay one token. A lexicon
// learned from the treebank adds those words and the splits without an apostrophe ("gonna" as
// "gon" "na", "cannot" as "can" "not").

const URL = /^(?:(?:https?|ftp):\/\/|www\.)\S*[\p{L}\p{N}\/=#&%~+_-]$/iu;
const DOMAIN = /^[a-z0-9-]+(?:\.[a-z0-9-]+)*\.(?:com|org|net|edu|gov|info|biz|io|co\.uk|uk|de|ca|au)$/i;
const EMAIL = /^[\w.+-]+@[\w-]+(?:\.[\w-]+)*$/;
const NUMBER = /^(?:\d+(?:[.,:/]\d+)*|\.\d+)$/;
const ORDINAL = /^\d+(?:st|nd|rd|th|s|'s)$/i;
const FILE_NAME = /^[\w-]+\.(?:pdf|docx?|xlsx?|pptx?|txt|jpe?g|gif|png|zip|html?|xml|csv)$/i;
const PHONE = /^(?:\d{3}-)?\d{3}-\d{4}$|^\d-\d{4}$/;
// A number joined to letters: ordinals, decades and codes ("20th", "1970s", "3143C") stay whole,
// times and units part ("5" "pm", "35" "mm").
const NUMBER_WORD = /^\d+\p{L}+\d*$/u;
const UNIT = /^\d+(?:am|pm|k|m|mm|cm|km|ft|lbs?|kg|mph|mb|gb|hrs?|min|mins|yrs?)$/i;
// Abbreviations of the web kept whole.
const WEB_WORDS = new Set(['b/c', 'w/', 'w/o', 'b/w', 'a/c', 'c/o', 'n/a']);
// Abbreviations of titles and addresses that keep their full stop, beside those the treebank
// showed (the model's word list).
const ABBREVIATIONS = [
  'capt.', 'cpt.', 'cmdr.', 'sgt.', 'pvt.', 'maj.', 'adm.', 'prof.', 'drs.', 'messrs.', 'sts.', 'ave.', 'rd.', 'mt.',
  'bldg.', 'dept.', 'approx.',
];
const HASHTAG = /^#[\p{L}_][\p{L}\p{N}_]*$/u;
// A name or address after "@" ("@ryan", "@example.com").
const HANDLE = /^@[\p{L}_][\p{L}\p{N}_]*(?:\.[\p{L}\p{N}_-]+)*$/u;
const DOTTED = /^[\p{L}\p{N}]+(?:\.[\p{L}\p{N}-]+)+$/u;
const INITIALS = /^(?:[A-Za-z]\.){2,}$|^[A-Z]\.$/;
const EMOTICONS = new Set([
  ':)', ':-)', ':(', ':-(', ';)', ';-)', ':D', ':-D', ':P', ':p', ':-P', ':-p', '=)', '=(', ':/', ':-/', ":'(",
  '<3', '^_^', '^^', ':o', ':O', 'XD', 'xD', ':]', '=D', ':|', '-_-', '(:', ':-*', ':*', ';D', 'o_O', 'O_o',
]);
// Clitics that end a word, longest first; "n't" takes the n from the word before it.
const CLITICS = ["n't", "'s", "'re", "'ve", "'ll", "'d", "'m", "'S", "'RE", "'VE", "'LL", "'D", "'M"];
// Pieces of a word with punctuation inside: file names and addresses (also a file's ending after
// a bracket, "(draft).doc"), numbers, words, runs of sentence marks, runs of one other punctuation
// character.
const INNER = new RegExp(
  [
    '[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)*',
    '[\\w-]*\\.(?:pdf|docx?|xlsx?|pptx?|txt|jpe?g|gif|png|zip|html?|xml|csv)\\b',
    '(?:\\d{3}-)?\\d{3}-\\d{4}\\b',
    '\\d+(?:[.,:]\\d+)*',
    "[\\p{L}\\p{N}_'’]+",
    '[.?!]{2,}',
    "([^\\p{L}\\p{N}_'’])\\1*",
  ].join('|'),
  'gu',
);
const PLAIN_WORD = /^[A-Za-z]+$/;
const NEGATION = /^(do|does|did|have|has|had|is|was|were|are|could|would|should|must|need|might)nt$/i;
// Lines and arrows drawn with punctuation ("----==", "=---", "-->") are one token each.
const DECORATION = /^(?:[-=_*~<>|+{}]{3,}|->|<-|=>|<=)$/;
const DECORATION_CHARS = '-=_*~<>|+{}';
const FINAL_STOP = /[\p{L}\p{N}]\.$/u;
const STARTS_WORD = /^[\p{L}\p{N}]/u;
const ENDS_OTHER = /[^\p{L}\p{N}]$/u;

function isWordChar(ch) {
  return /[\p{L}\p{N}_]/u.test(ch);
}

// The character (a whole code point) that starts at i, and the one that ends at i.
function charFrom(text, i) {
  return String.fromCodePoint(text.codePointAt(i));
}
function charBefore(text, i) {
  const low = text.charCodeAt(i - 1);
  if (low >= 0xdc00 && low <= 0xdfff && i >= 2) {
    const high = text.charCodeAt(i - 2);
    if (high >= 0xd800 && high <= 0xdbff) return text.slice(i - 2, i);
  }
  return text[i - 1];
}

const NOUN_TAGS = /\b(?:NN|NNS|NNP|NNPS|CD)\b/;
const ADJECTIVE_TAGS = /\b(?:JJ|JJR|JJS|VBN)\b/;

// Whether "its" before these words is "it's" written without its apostrophe ("its a shame",
// "its illegal to") rather than the possessive ("its owner", "its new owner", "its military"),
// from the tags the next words can have (tagsOf gives them as a blank-separated list, or null for
// a word it does not know). A word that can be a noun makes it the possessive.
function itsMeansItIs(tagsOf, next, after) {
  const tags = tagsOf(next);
  if (tags === null || NOUN_TAGS.test(tags)) return false;
  if (ADJECTIVE_TAGS.test(tags)) {
    const then = after ? tagsOf(after) || '' : '';
    return !NOUN_TAGS.test(then) && !ADJECTIVE_TAGS.test(then);
  }
  return true;
}

// lexicon: { whole: [forms kept whole, lower case], splits: { lower-case word: [lengths] } }.
// tagsOf(word): the tags a word can have, as itsMeansItIs reads them.
function createTokenizer(lexicon = {}, tagsOf = () => null) {
  const whole = new Set([...ABBREVIATIONS, ...(lexicon.whole || []).map((w) => w.toLowerCase())]);
  const splits = new Map(Object.entries(lexicon.splits || {}));
  const prefixes = new Set(lexicon.prefixes || []);
  const contextSplits = new Map(
    Object.entries(lexicon.contextSplits || {}).map(([w, { lengths, next }]) => [w, { lengths, next: new Set(next) }]),
  );

  // A word with a prefix the treebank keeps joined ("non-stop", "re-wording").
  function prefixed(text) {
    const dash = text.indexOf('-');
    return dash > 0 && prefixes.has(text.slice(0, dash).toLowerCase()) && /^[\p{L}]+-[\p{L}-]+$/u.test(text);
  }

  function keptWhole(text) {
    return (
      prefixed(text) ||
      URL.test(text) || EMAIL.test(text) || DOMAIN.test(text) || NUMBER.test(text) || ORDINAL.test(text) ||
      (NUMBER_WORD.test(text) && !UNIT.test(text)) || WEB_WORDS.has(text.toLowerCase()) ||
      FILE_NAME.test(text) || HASHTAG.test(text) || HANDLE.test(text) || DOTTED.test(text) || PHONE.test(text) || INITIALS.test(text) || EMOTICONS.has(text) ||
      DECORATION.test(text) ||
      whole.has(text.toLowerCase())
    );
  }

  // Whether the last run split read the words after it (a word whose split depends on them).
  let contextual = false;

  // A word without leading or trailing punctuation: clitics, learned splits, inner punctuation.
  function core(text, start, out, next, after) {
    if (text === '') return;
    const context = contextSplits.get(text.toLowerCase());
    if (context || /^its$/i.test(text) || /^your$/i.test(text)) contextual = true;
    if (
      next !== undefined &&
      ((context && context.next.has(next.toLowerCase())) ||
        (/^its$/i.test(text) && next !== '' && itsMeansItIs(tagsOf, next, after)) ||
        (/^your$/i.test(text) && /^(?:the|a|an|not)$/i.test(next)))
    ) {
      const lengths = context ? context.lengths : [text.length - 1, 1];
      let at = 0;
      for (const n of lengths) {
        out.push([text.slice(at, at + n), start + at]);
        at += n;
      }
      return;
    }
    if (keptWhole(text)) {
      out.push([text, start]);
      return;
    }
    const lengths = splits.get(text.toLowerCase());
    if (lengths) {
      let at = 0;
      for (const n of lengths) {
        out.push([text.slice(at, at + n), start + at]);
        at += n;
      }
      if (at < text.length) out.push([text.slice(at), start + at]);
      return;
    }
    // "havent", "isnt": the negation written without its apostrophe.
    const negation = NEGATION.exec(text);
    if (negation) {
      out.push([negation[1], start], [text.slice(negation[1].length), start + negation[1].length]);
      return;
    }
    const plain = text.replace(/’/g, "'");
    for (const clitic of CLITICS) {
      if (plain.length > clitic.length && plain.endsWith(clitic) && !(clitic === "n't" && plain.length === 3)) {
        const cut = plain.length - clitic.length;
        const head = text.slice(0, cut);
        if (!/[\p{L}]$/u.test(head)) continue;
        core(head, start, out);
        out.push([text.slice(cut), start + cut]);
        return;
      }
    }
    if (/^n't$/i.test(plain)) {
      out.push([text, start]);
      return;
    }
    // Inner punctuation: numbers ("7:30" of "7:30PM") and words stay, each run of one punctuation
    // character is a token; a word between them is split like a word of its own ("...dont").
    const pieces = [...text.matchAll(INNER)];
    for (const m of pieces) {
      if (pieces.length > 1 && /^[\p{L}\p{N}_'’]+$/u.test(m[0])) core(m[0], start + m.index, out);
      else out.push([m[0], start + m.index]);
    }
  }

  // One run of text without blanks.
  function chunk(text, start, out, next, after) {
    // Most runs are plain words.
    const lower = text.toLowerCase();
    if (PLAIN_WORD.test(text) && !splits.has(lower) && !contextSplits.has(lower) && !NEGATION.test(text) && lower !== 'its' && lower !== 'your') {
      out.push([text, start]);
      return;
    }
    if (keptWhole(text)) {
      out.push([text, start]);
      return;
    }
    // Leading punctuation, a run of one character at a time.
    let a = 0;
    while (a < text.length && !isWordChar(charFrom(text, a)) && !keptWhole(text.slice(a))) {
      // An emoticon before closing punctuation (":-)."): the trailing part below splits them.
      if ([2, 3].some((n) => EMOTICONS.has(text.slice(a, a + n)) && !/[\p{L}\p{N}]/u.test(text.slice(a + n)))) break;
      const first = charFrom(text, a);
      let j = a + first.length;
      let d = a;
      while (d < text.length && DECORATION_CHARS.includes(text[d])) d++;
      if (d - a >= 3 && DECORATION.test(text.slice(a, d))) j = d;
      else if ('.?!'.includes(first)) while (j < text.length && '.?!'.includes(text[j])) j++;
      else while (j < text.length && text.startsWith(first, j)) j += first.length;
      if (j >= text.length) break;
      out.push([text.slice(a, j), start + a]);
      a = j;
    }
    // Trailing punctuation, collected from the end.
    const tail = [];
    let b = text.length;
    while (b > a) {
      const rest = text.slice(a, b);
      if (keptWhole(rest)) break;
      const ch = charBefore(text, b);
      if (isWordChar(ch)) break;
      const smiley = [2, 3].map((n) => text.slice(b - n, b)).find((t) => b - t.length > a && EMOTICONS.has(t));
      if (smiley) {
        tail.unshift([smiley, start + b - smiley.length]);
        b -= smiley.length;
        continue;
      }
      // "Inc.." and "L.P.." are the abbreviation and a full stop.
      const shortened = text.slice(a, b - 1);
      if (rest.endsWith('..') && !rest.endsWith('...') && (whole.has(shortened.toLowerCase()) || INITIALS.test(shortened))) {
        tail.unshift(['.', start + b - 1]);
        b -= 1;
        break;
      }
      let j = b - ch.length;
      let d = b;
      while (d > a && DECORATION_CHARS.includes(text[d - 1])) d--;
      if (b - d >= 3) j = d;
      else if ('.?!'.includes(ch)) {
        while (j > a && '.?!'.includes(text[j - 1])) j--;
        // "...?" is an ellipsis and a question mark.
        if (b - j > 2 && /^\.{2,}[?!]$/.test(text.slice(j, b))) j = b - 1;
        // "etc." and "U.S." keep their full stop.
        const abbreviation = whole.has(rest.toLowerCase()) || INITIALS.test(rest);
        if (ch === '.' && j === b - 1 && abbreviation) break;
      } else {
        while (j - ch.length >= a && text.startsWith(ch, j - ch.length)) j -= ch.length;
      }
      if (j === a) break;
      tail.unshift([text.slice(j, b), start + j]);
      b = j;
    }
    core(text.slice(a, b), start + a, out, tail.length ? undefined : next, after);
    for (const t of tail) out.push(t);
  }

  // The tokens of runs met before, as [text, offset in the run] pairs; null for a run whose split
  // depends on the words after it. A full store starts afresh.
  const runs = new Map();
  function splitRun(text, start, out, next, after) {
    const known = runs.get(text);
    if (known === undefined) {
      const from = out.length;
      contextual = false;
      chunk(text, start, out, next, after);
      let made = null;
      if (!contextual) {
        made = new Array(out.length - from);
        for (let j = from; j < out.length; j++) made[j - from] = [out[j][0], out[j][1] - start];
      }
      if (runs.size >= 20000) runs.clear();
      runs.set(text, made);
    } else if (known === null) {
      chunk(text, start, out, next, after);
    } else {
      for (let j = 0; j < known.length; j++) out.push([known[j][0], start + known[j][1]]);
    }
  }

  // Tokens of a line as [text, start] pairs in line order.
  function pieces(line) {
    const out = [];
    const texts = [];
    const starts = [];
    const re = /\S+/g;
    let m;
    while ((m = re.exec(line)) !== null) {
      texts.push(m[0]);
      starts.push(m.index);
    }
    const count = texts.length;
    // Each run without its leading and trailing punctuation (a plain word is that already).
    const bares = new Array(count);
    for (let k = 0; k < count; k++)
      bares[k] = PLAIN_WORD.test(texts[k]) ? texts[k] : texts[k].replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, '');
    for (let k = 0; k < count; k++) {
      const text = texts[k];
      const start = starts[k];
      // Punctuation before the next word ("your (a)") ends what it can tell.
      const next = k + 1 < count && !STARTS_WORD.test(texts[k + 1]) ? '' : bares[k + 1];
      // Punctuation after the next word ends what the word after it can tell.
      const after = next !== undefined && ENDS_OTHER.test(texts[k + 1]) ? '' : bares[k + 2];
      // The full stop that ends a line is a token of its own, also after an abbreviation ("etc",
      // "p.m", "U.S") or a number.
      if (k === count - 1 && FINAL_STOP.test(text)) {
        splitRun(text.slice(0, -1), start, out, next, after);
        out.push(['.', start + text.length - 1]);
      } else {
        splitRun(text, start, out, next, after);
      }
    }
    return out;
  }

  // Tokens of a line as [{ text, start }] in line order.
  function tokenize(line) {
    return pieces(line).map(([text, start]) => ({ text, start }));
  }

  return { tokenize, pieces };
}

module.exports = { createTokenizer };
