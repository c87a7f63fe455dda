// The web reader's entry: reads the book's data named by the page, builds the reader and wires its
// parts together (the one place that does).

import { Bar } from './bar.js';
import { loadBook } from './bookdata.js';
import { attachInput } from './input.js';
import { followPlace, pageFromHash, storedPage } from './place.js';
import { Reader } from './reader.js';
import { SpreadView } from './view.js';
import { pickLanguage, reason, wordsFor } from './words.js';

// Milliseconds a frame of the wipe takes, as the desktop viewer's framePaceMs; ?pace=N sets it.
const DEFAULT_PACE_MS = 16;
const MAX_PACE_MS = 100;

function paceFromAddress() {
  const value = new URLSearchParams(location.search).get('pace');
  const n = value === null ? NaN : Number(value);
  return Number.isInteger(n) && n >= 0 && n <= MAX_PACE_MS ? n : DEFAULT_PACE_MS;
}

async function start() {
  performance.mark('yb-start'); // the benchmark's waypoints
  const root = /** @type {HTMLElement} */ (document.getElementById('reader'));
  const language = pickLanguage(navigator.languages ?? [navigator.language]);
  document.documentElement.lang = language;
  const t = wordsFor(language);
  root.replaceChildren();
  let book;
  try {
    book = await loadBook(new URL(root.dataset.book ?? 'book.json', document.baseURI));
  } catch (error) {
    const message = document.createElement('p');
    message.className = 'failure';
    message.setAttribute('role', 'alert');
    message.textContent = t('cantOpen', reason(t, error));
    root.append(message);
    root.dataset.state = 'failed';
    return;
  }
  performance.mark('yb-book');
  if (book.title) document.title = book.title;

  const stage = document.createElement('div');
  stage.className = 'stage';
  stage.setAttribute('role', 'region');
  stage.setAttribute('aria-label', book.title || t('page'));
  const announcer = document.createElement('p');
  announcer.className = 'announce';
  announcer.setAttribute('aria-live', 'polite');
  root.append(stage, announcer);

  const view = new SpreadView(stage, book, t, paceFromAddress());
  const reader = new Reader(book, view);
  // A part that closes gives the focus back to its button on the bar.
  const back = (button) => () => bar.element.querySelector(button)?.focus();
  // The overview, zoom, search (with its words) and the people come when the reader first asks for them: the
  // first spread waits for none of them.
  /** @type {Map<string, {isOpen: boolean, open: () => void, close: () => void}>} */
  const parts = new Map();
  /** @type {Map<string, Promise<{open: () => void}>>} */
  const loading = new Map();
  const later = (name, load) => () => {
    if (!loading.has(name))
      loading.set(name, load().then((part) => {
        parts.set(name, part);
        return part;
      }));
    loading.get(name).then((part) => part.open());
  };
  const open = {
    overview: later('overview', () => import('./overview.js').then(({ Overview }) => new Overview(root, reader, t, back('.overview-button')))),
    zoom: later('zoom', () => import('./zoom.js').then(({ Zoom }) => new Zoom(root, reader, t, back('.zoom-button')))),
    search: later('search', () => import('./search.js').then(({ Search }) => new Search(root, reader, t, back('.search-button')))),
    people: later('people', () => import('./people.js').then(({ People }) => new People(root, reader, t, back('.people-button')))),
    overlayOpen: () => [...parts.values()].some((part) => part.isOpen),
    closeAll: () => parts.forEach((part) => part.isOpen && part.close()),
  };
  const bar = new Bar(root, reader, t, open);
  attachInput(reader, stage, open);
  followPlace(reader);
  reader.addEventListener('turned', () => {
    const pages = view.pagesOf(reader.at).map((i) => book.number(i));
    announcer.textContent = pages.length > 1 ? t('pagesOf', pages[0], pages[1], book.count) : t('pageOf', pages[0], book.count);
  });

  const fromHash = pageFromHash(book, location.hash);
  const first = fromHash >= 0 ? fromHash : Math.max(0, storedPage(book));
  reader.relayout();
  reader.go(first);
  new ResizeObserver(() => reader.relayout()).observe(stage);
}

start();
