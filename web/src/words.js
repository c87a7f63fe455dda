// The reader's words, in English and in German (the desktop viewer's words where it has them). Every
// problem reaches the page as a code with its arguments and becomes words here, nowhere else.

/** @typedef {'en' | 'de'} Language */

const EN = {
  previous: 'Previous spread',
  previousTip: 'Previous spread (Left, Page Up, Backspace)',
  next: 'Next spread',
  nextTip: 'Next spread (Right, Page Down, Space)',
  overview: 'Pages',
  overviewLabel: 'Page overview',
  overviewTip: 'All pages at a glance: choose one to go there (G)',
  page: 'Page',
  pageList: 'Go to a page: pick its number (Home, End)',
  pageN: 'Page %1',
  pageOf: 'Page %1 of %2',
  pagesOf: 'Pages %1 and %2 of %3',
  search: 'Find a name',
  searchTip: 'Search the pages (Ctrl+F)',
  pagesFound: 'Pages found',
  hit: 'Page %1: %2',
  noHit: 'No page holds these words',
  moreHits: 'and %1 more pages',
  noWords: "This book's pages were not read for words; it can't be searched",
  readingWords: 'Reading the words of the pages…',
  zoom: 'Zoom',
  zoomTip: 'Zoom: the pages at full size (Z)',
  fit: 'Fit to window',
  fitTip: 'Fit to window (F)',
  fitWidth: 'Fit width',
  fitWidthTip: 'Fit width (W)',
  fullSize: 'Full size',
  fullSizeTip: 'Full size (0)',
  close: 'Close',
  closeTip: 'Close (Escape)',
  web: 'Web site',
  webTip: "Open the maker's web site",
  missing: 'Page %1 is missing',
  cantOpen: "Can't open the yearbook: %1",
  cantSearch: "Can't search the pages: %1",
  people: 'People',
  peopleTip: 'The people the pages name: choose one to go there (P)',
  peopleFilter: 'Filter by name',
  person: '%1 — %2',
  noPeople: "This book's pages were not read for names",
  readingPeople: 'Reading the names…',
  nobody: 'No names of people are on the pages',
  noPerson: 'No name is like this',
  cantPeople: "Can't list the people: %1",
  // Reasons (codes of BookError).
  http: 'the server answered %1',
  network: 'the server could not be reached',
  tooLarge: 'its data is larger than %1 bytes',
  notJson: 'its data is damaged',
  format: 'its data is of format %1, which this reader does not read',
  field: 'its data has an unusable "%1"',
  address: 'its data names a file outside the book: "%1"',
};

const DE = {
  previous: 'Vorige Doppelseite',
  previousTip: 'Vorige Doppelseite (Links, Bild auf, Rücktaste)',
  next: 'Nächste Doppelseite',
  nextTip: 'Nächste Doppelseite (Rechts, Bild ab, Leertaste)',
  overview: 'Seiten',
  overviewLabel: 'Seitenübersicht',
  overviewTip: 'Alle Seiten auf einen Blick: eine wählen, um dorthin zu gehen (G)',
  page: 'Seite',
  pageList: 'Zu einer Seite: ihre Nummer wählen (Pos1, Ende)',
  pageN: 'Seite %1',
  pageOf: 'Seite %1 von %2',
  pagesOf: 'Seiten %1 und %2 von %3',
  search: 'Einen Namen suchen',
  searchTip: 'Die Seiten durchsuchen (Strg+F)',
  pagesFound: 'Gefundene Seiten',
  hit: 'Seite %1: %2',
  noHit: 'Keine Seite enthält diese Wörter',
  moreHits: 'und %1 weitere Seiten',
  noWords: 'Die Wörter dieses Buchs wurden nicht gelesen; es lässt sich nicht durchsuchen',
  readingWords: 'Die Wörter der Seiten werden gelesen …',
  zoom: 'Vergrößern',
  zoomTip: 'Vergrößern: die Seiten in voller Größe (Z)',
  fit: 'An Fenster anpassen',
  fitTip: 'An Fenster anpassen (F)',
  fitWidth: 'An Breite anpassen',
  fitWidthTip: 'An Breite anpassen (W)',
  fullSize: 'Originalgröße',
  fullSizeTip: 'Originalgröße (0)',
  close: 'Schließen',
  closeTip: 'Schließen (Esc)',
  web: 'Website',
  webTip: 'Die Website des Herstellers öffnen',
  missing: 'Seite %1 fehlt',
  cantOpen: 'Das Jahrbuch lässt sich nicht öffnen: %1',
  cantSearch: 'Die Seiten lassen sich nicht durchsuchen: %1',
  people: 'Personen',
  peopleTip: 'Die Personen, die die Seiten nennen: eine wählen, um dorthin zu gehen (P)',
  peopleFilter: 'Nach Namen filtern',
  person: '%1 — %2',
  noPeople: 'Die Namen dieses Buchs wurden nicht gelesen',
  readingPeople: 'Die Namen werden gelesen …',
  nobody: 'Auf den Seiten stehen keine Namen von Personen',
  noPerson: 'Kein Name ist so',
  cantPeople: 'Die Personen lassen sich nicht auflisten: %1',
  http: 'der Server antwortete %1',
  network: 'der Server war nicht zu erreichen',
  tooLarge: 'seine Daten sind größer als %1 Bytes',
  notJson: 'seine Daten sind beschädigt',
  format: 'seine Daten haben das Format %1, das dieser Leser nicht liest',
  field: 'seine Daten haben ein unbrauchbares „%1“',
  address: 'seine Daten nennen eine Datei außerhalb des Buchs: „%1“',
};

/**
 * The first of the browser's languages the reader speaks, else English.
 * @param {readonly string[]} languages
 * @returns {Language}
 */
export function pickLanguage(languages) {
  for (const tag of languages) {
    const base = String(tag).toLowerCase().split('-')[0];
    if (base === 'de' || base === 'en') return base;
  }
  return 'en';
}

/**
 * @param {Language} language
 * @returns {(key: keyof typeof EN, ...args: (string|number)[]) => string}
 */
export function wordsFor(language) {
  const table = language === 'de' ? DE : EN;
  return (key, ...args) => {
    const text = table[key] ?? EN[key] ?? key;
    return text.replace(/%(\d)/g, (all, n) => (n - 1 < args.length ? String(args[n - 1]) : all));
  };
}

/**
 * A problem as the reader says it: a BookError's code and arguments, or a failure of the browser.
 * @param {(key: string, ...args: (string|number)[]) => string} t
 * @param {unknown} error
 */
export function reason(t, error) {
  if (error && typeof error === 'object' && 'code' in error && 'args' in error)
    return t(/** @type {any} */ (error).code, .../** @type {any} */ (error).args);
  return t('network');
}
