// The place in the book: `#p=N` (N the printed page number, front matter 0 and below) opens the spread
// holding page N; the address follows turns without adding to the history, and the last place is kept
// per book in the browser's storage.

const KEY = 'yearbook-place:';
const HASH = /^#p=(-?\d{1,7})$/;

/**
 * The page index the address names, or -1. @param {import('./bookdata.js').Book} book
 * @param {string} hash
 */
export function pageFromHash(book, hash) {
  const m = HASH.exec(hash);
  return m ? book.indexOf(Number(m[1])) : -1;
}

// By the page's folder, not the data's: a book published again (its data perhaps in another folder)
// keeps the reader's place.
function storageKey() {
  return KEY + new URL('./', location.href).pathname;
}

/** The page the reader left this book at, or -1. @param {import('./bookdata.js').Book} book */
export function storedPage(book) {
  try {
    const n = Number(localStorage.getItem(storageKey()));
    return Number.isInteger(n) && n >= 0 && n < book.count ? n : -1;
  } catch {
    return -1; // storage refused (private mode, a policy): the book opens at its start
  }
}

/** @param {import('./reader.js').Reader} reader */
export function followPlace(reader) {
  const { book } = reader;
  reader.addEventListener('turned', () => {
    const hash = `#p=${book.number(reader.at)}`;
    if (location.hash !== hash) history.replaceState(history.state, '', hash);
    try {
      localStorage.setItem(storageKey(), String(reader.at));
    } catch {
      // as above
    }
  });
  addEventListener('hashchange', () => {
    const i = pageFromHash(book, location.hash);
    if (i >= 0) reader.go(i);
  });
}
