// The words of the pages and the search over them, with the desktop viewer's matching: every search
// word must begin some word of the page (case, accents and hyphens aside), in any order.

import { BookError } from './bookdata.js';
import { queryKeys, wordKeys } from './textkey.js';

export const WordLimits = Object.freeze({
  bytes: 64 << 20,
  wordsPerPage: 20000,
  wordChars: 64,
  coordinate: 1000000,
  line: 65535,
  queryWords: 16, // more are not looked for (nobody types them; each costs a pass)
});
const FIELDS = 6;

/** @typedef {{left: number, top: number, width: number, height: number}} Box */
/** @typedef {{page: number, line: string, boxes: Box[]}} Hit */

export class WordFinder {
  /**
   * @param {any} data the parsed words file (checked here)
   * @param {number} pageCount the book's
   */
  constructor(data, pageCount) {
    if (!data || typeof data !== 'object' || data.format !== 1) throw new BookError('notJson');
    if (!Array.isArray(data.pages) || data.pages.length !== pageCount) throw new BookError('field', 'pages');
    const coordinate = (v) => Number.isInteger(v) && v >= 0 && v <= WordLimits.coordinate;
    /** @type {{words: {box: Box, line: number, text: string}[], keys: {key: string, word: number, line: number}[]}[]} */
    this.pages = data.pages.map((flat) => {
      if (!Array.isArray(flat) || flat.length % FIELDS !== 0 || flat.length / FIELDS > WordLimits.wordsPerPage)
        throw new BookError('field', 'words');
      const words = [];
      const keys = [];
      for (let at = 0; at < flat.length; at += FIELDS) {
        const [left, top, width, height, line, text] = flat.slice(at, at + FIELDS);
        if (![left, top, width, height].every(coordinate) || !Number.isInteger(line) || line < 0 ||
            line > WordLimits.line || typeof text !== 'string' || !text || text.length > WordLimits.wordChars)
          throw new BookError('field', 'words');
        const word = words.length;
        words.push({ box: { left, top, width, height }, line, text });
        for (const key of wordKeys(text)) keys.push({ key, word, line });
      }
      return { words, keys };
    });
  }

  /**
   * The pages on which every search word begins some word, in page order.
   * @param {string} query
   * @returns {Hit[]}
   */
  find(query) {
    const wanted = queryKeys(query).slice(0, WordLimits.queryWords);
    if (!wanted.length) return [];
    const hits = [];
    this.pages.forEach((page, p) => {
      /** @type {{word: number, line: number}[][]} */
      const found = [];
      for (const q of wanted) {
        const refs = [];
        for (const ref of page.keys)
          if (ref.key.startsWith(q) && (!refs.length || refs[refs.length - 1].word !== ref.word)) refs.push(ref);
        if (!refs.length) return;
        found.push(refs);
      }
      // The line that holds the most of the search words, the first such line on a tie.
      let bestLine = -1;
      let bestWord = 0;
      let bestCount = 0;
      const matched = new Set();
      for (const refs of found)
        for (const ref of refs) {
          matched.add(ref.word);
          const count = found.filter((f) => f.some((o) => o.line === ref.line)).length;
          if (count > bestCount || (count === bestCount && ref.line < bestLine)) {
            bestCount = count;
            bestLine = ref.line;
            bestWord = ref.word;
          }
        }
      const words = page.words;
      let first = bestWord;
      let last = bestWord;
      while (first > 0 && words[first - 1].line === bestLine) first--;
      while (last + 1 < words.length && words[last + 1].line === bestLine) last++;
      const line = words.slice(first, last + 1).map((w) => w.text).join(' ');
      const boxes = [...matched].sort((a, b) => a - b).map((w) => words[w].box);
      hits.push({ page: p, line, boxes });
    });
    return hits;
  }
}
