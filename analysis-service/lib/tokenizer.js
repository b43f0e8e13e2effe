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
const HASHTAG = /^#[\p{L}_][\p{L}\p{N}_]*$/u;
const DOTTED = /^[\p{L}\p{N}]+(?:\.[\p{L}\p{N}-]+)+$/u;
const INITIALS = /^(?:[A-Za-z]\.){2,}$|^[A-Z]\.$/;
const EMOTICONS = new Set([
  ':)', ':-)', ':(', ':-(', ';)', ';-)', ':D', ':-D', ':P', ':p', ':-P', ':-p', '=)', '=(', ':/', ':-/', ":'(",
  '<3', '^_^', '^^', ':o', ':O', 'XD', 'xD', ':]', '=D', ':|', '-_-', '(:', '):', ':-*', ':*', ';D', 'o_O', 'O_o',
]);
// Clitics that end a word, longest first; "n't" takes the n from the word before it.
const CLITICS = ["n't", "'s", "'re", "'ve", "'ll", "'d", "'m", "'S", "'RE", "'VE", "'LL", "'D", "'M"];
// Pieces of a word with punctuation inside: file names and addresses, numbers, words, runs of
// sentence marks, runs of one other punctuation character.
const INNER = new RegExp(
  [
    '[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+',
    '[\\w-]+\\.(?:pdf|docx?|xlsx?|pptx?|txt|jpe?g|gif|png|zip|html?|xml|csv)\\b',
    '(?:\\d{3}-)?\\d{3}-\\d{4}\\b',
    '\\d+(?:[.,:]\\d+)*',
    "[\\p{L}\\p{N}_'’]+",
    '[.?!]{2,}',
    "([^\\p{L}\\p{N}_'’])\\1*",
  ].join('|'),
  'gu',
);
const PLAIN_WORD = /^[A-Za-z]+$/;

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

// lexicon: { whole: [forms kept whole, lower case], splits: { lower-case word: [lengths] } }
function createTokenizer(lexicon = {}) {
  const whole = new Set((lexicon.whole || []).map((w) => w.toLowerCase()));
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
      FILE_NAME.test(text) || HASHTAG.test(text) || DOTTED.test(text) || PHONE.test(text) || INITIALS.test(text) || EMOTICONS.has(text) ||
      whole.has(text.toLowerCase())
    );
  }

  // A word without leading or trailing punctuation: clitics, learned splits, inner punctuation.
  function core(text, start, out, next) {
    if (text === '') return;
    const context = contextSplits.get(text.toLowerCase());
    if (context && next !== undefined && context.next.has(next.toLowerCase())) {
      let at = 0;
      for (const n of context.lengths) {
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
    // character is a token.
    const re = INNER;
    let m;
    while ((m = re.exec(text)) !== null) out.push([m[0], start + m.index]);
  }

  // One run of text without blanks.
  function chunk(text, start, out, last, next) {
    // Most runs are plain words.
    if (PLAIN_WORD.test(text) && !splits.has(text.toLowerCase()) && !contextSplits.has(text.toLowerCase())) {
      out.push([text, start]);
      return;
    }
    if (keptWhole(text) && !(last && /^[a-z]+\.$/.test(text))) {
      out.push([text, start]);
      return;
    }
    // Leading punctuation, a run of one character at a time.
    let a = 0;
    while (a < text.length && !isWordChar(charFrom(text, a)) && !keptWhole(text.slice(a))) {
      const first = charFrom(text, a);
      let j = a + first.length;
      if ('.?!'.includes(first)) while (j < text.length && '.?!'.includes(text[j])) j++;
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
      const endsLine = last && b === text.length && /^[a-z]+\.$/.test(rest);
      if (keptWhole(rest) && !endsLine) break;
      const ch = charBefore(text, b);
      if (isWordChar(ch)) break;
      const smiley = [2, 3].map((n) => text.slice(b - n, b)).find((t) => b - t.length > a && EMOTICONS.has(t));
      if (smiley) {
        tail.unshift([smiley, start + b - smiley.length]);
        b -= smiley.length;
        continue;
      }
      // "Inc.." is the abbreviation and a full stop.
      if (text.slice(a, b).endsWith('..') && !text.slice(a, b).endsWith('...') && whole.has(text.slice(a, b - 1).toLowerCase())) {
        tail.unshift(['.', start + b - 1]);
        b -= 1;
        break;
      }
      let j = b - ch.length;
      if ('.?!'.includes(ch)) {
        while (j > a && '.?!'.includes(text[j - 1])) j--;
        // "etc." and "U.S." keep their full stop, except a lower-case one that ends the line.
        const abbreviation = whole.has(rest.toLowerCase()) || INITIALS.test(rest);
        if (ch === '.' && j === b - 1 && abbreviation && !endsLine) break;
      } else {
        while (j - ch.length >= a && text.startsWith(ch, j - ch.length)) j -= ch.length;
      }
      if (j === a) break;
      tail.unshift([text.slice(j, b), start + j]);
      b = j;
    }
    core(text.slice(a, b), start + a, out, tail.length ? undefined : next);
    for (const t of tail) out.push(t);
  }

  // Tokens of a line as [{ text, start }] in line order.
  function tokenize(line) {
    const out = [];
    const chunks = [];
    const re = /\S+/g;
    let m;
    while ((m = re.exec(line)) !== null) chunks.push(m);
    chunks.forEach((c, k) => {
      const next = k + 1 < chunks.length ? chunks[k + 1][0].replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, '') : undefined;
      chunk(c[0], c.index, out, k === chunks.length - 1, next);
    });
    return out.map(([text, start]) => ({ text, start }));
  }

  return { tokenize };
}

module.exports = { createTokenizer };
