// Finding a name (Ctrl+F or the search button): the words of the pages are fetched when the box first
// opens, the pages found are listed with their line as the reader types, Enter takes the first, a click
// any, and the book turns there with the words marked.

import { fetchBounded, parseJson } from './bookdata.js';
import { WordFinder, WordLimits } from './finder.js';
import { reason } from './words.js';

// More pages than this are counted, not listed.
const MAX_LISTED = 200;

export class Search {
  /**
   * @param {HTMLElement} host
   * @param {import('./reader.js').Reader} reader
   * @param {(key: string, ...args: (string|number)[]) => string} t
   * @param {() => void} closed
   */
  constructor(host, reader, t, closed) {
    this.reader = reader;
    this.book = reader.book;
    this.t = t;
    this.closed = closed;
    /** @type {Promise<WordFinder> | null} */
    this.finder = null;
    /** @type {import('./finder.js').Hit[]} */
    this.hits = [];

    const panel = document.createElement('div');
    panel.className = 'overlay search';
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-label', t('search'));
    panel.hidden = true;
    const row = document.createElement('div');
    row.className = 'row';
    this.input = document.createElement('input');
    this.input.type = 'search';
    this.input.setAttribute('aria-label', t('search'));
    this.input.placeholder = t('search');
    this.input.autocomplete = 'off';
    this.input.spellcheck = false;
    this.input.maxLength = 200;
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'close';
    close.textContent = '×';
    close.setAttribute('aria-label', t('close'));
    close.title = t('closeTip');
    close.addEventListener('click', () => this.close());
    row.append(this.input, close);
    this.status = document.createElement('p');
    this.status.className = 'status';
    this.status.setAttribute('aria-live', 'polite');
    this.list = document.createElement('ul');
    this.list.className = 'hits';
    this.list.setAttribute('aria-label', t('pagesFound'));
    panel.append(row, this.status, this.list);
    host.append(panel);
    this.panel = panel;

    this.input.addEventListener('input', () => this.update());
    panel.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        this.close();
      } else if (e.key === 'Enter' && e.target === this.input && this.hits.length) {
        e.preventDefault();
        this.choose(this.hits[0]);
      }
    });
  }

  get isOpen() {
    return !this.panel.hidden;
  }

  open() {
    this.panel.hidden = false;
    this.input.focus();
    this.input.select();
    if (!this.finder) {
      if (!this.book.words) {
        this.status.textContent = this.t('noWords');
        this.input.disabled = true;
        return;
      }
      this.status.textContent = this.t('readingWords');
      const url = this.book.words;
      this.finder = fetchBounded(url, WordLimits.bytes).then((bytes) => new WordFinder(parseJson(bytes), this.book.count));
      this.finder.then(() => this.update(), (error) => {
        this.status.textContent = this.t('cantSearch', reason(this.t, error));
      });
    }
  }

  close() {
    if (this.panel.hidden) return;
    this.panel.hidden = true;
    this.closed();
  }

  async update() {
    if (!this.finder) return;
    let finder;
    try {
      finder = await this.finder;
    } catch {
      return;
    }
    const query = this.input.value;
    this.hits = finder.find(query);
    const items = this.hits.slice(0, MAX_LISTED).map((hit) => {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = this.t('hit', this.book.number(hit.page), hit.line);
      b.addEventListener('click', () => this.choose(hit));
      li.append(b);
      return li;
    });
    this.list.replaceChildren(...items);
    this.status.textContent = !query.trim() ? ''
      : !this.hits.length ? this.t('noHit')
      : this.hits.length > MAX_LISTED ? this.t('moreHits', this.hits.length - MAX_LISTED) : '';
  }

  /** @param {import('./finder.js').Hit} hit */
  choose(hit) {
    this.close();
    this.reader.go(hit.page, { page: hit.page, boxes: hit.boxes });
  }
}
