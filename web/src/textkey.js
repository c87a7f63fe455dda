// The form words are compared in, as the desktop viewer makes it: letters and digits only,
// case-folded, accents taken off ("Müller-Lüdenscheidt" -> "mullerludenscheidt", "Straße" -> "strasse").

// Letters that carry no combining mark to drop but are read as a plain one by people who search.
const PLAIN = new Map([
  ['ß', 'ss'], ['æ', 'ae'], ['Æ', 'ae'], ['œ', 'oe'], ['Œ', 'oe'], ['ø', 'o'], ['Ø', 'o'],
  ['ł', 'l'], ['Ł', 'l'], ['đ', 'd'], ['Đ', 'd'], ['ı', 'i'], ['þ', 'th'], ['Þ', 'th'],
]);
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
// The hyphen, the soft hyphen, U+2010 to U+2015 and the minus sign: what OCR gives for a double name's dash.
const HYPHEN = /[-\u00AD\u2010-\u2015\u2212]/u;

/** @param {string} text */
export function searchKey(text) {
  let key = '';
  for (const c of text.normalize('NFKD')) {
    const plain = PLAIN.get(c);
    if (plain) key += plain;
    else if (LETTER_OR_DIGIT.test(c)) key += c.toLowerCase();
  }
  return key;
}

/**
 * The keys a word is found by: the whole word's, and that of what follows each hyphen, so
 * "Müller-Lüdenscheidt" is found by "lüden" as well as by "müller-lü".
 * @param {string} word
 */
export function wordKeys(word) {
  const whole = searchKey(word);
  if (!whole) return [];
  const keys = [whole];
  const chars = Array.from(word);
  chars.forEach((c, i) => {
    if (!HYPHEN.test(c)) return;
    const part = searchKey(chars.slice(i + 1).join(''));
    if (part && part !== keys[keys.length - 1]) keys.push(part);
  });
  return keys;
}

/** The search words of a query, as keys. @param {string} query */
export function queryKeys(query) {
  return query.split(/[ \t\r\n]/).map(searchKey).filter((k) => k);
}
