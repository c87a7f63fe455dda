// The page overview (G): every page as a thumbnail in a grid over the book, fetched as it comes into
// view; the arrows, Page Up/Down, Home and End move, Enter or a click turns there, Escape goes back.

// The thumbnails' width on the screen (the grid's column width).
const TILE_PX = 150;

export class Overview {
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
    this.host = host;
    this.element = null;
  }

  get isOpen() {
    return !!this.element;
  }

  open() {
    if (this.element) return;
    const { book, t } = this;
    const dialog = document.createElement('div');
    dialog.className = 'overlay overview';
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-label', t('overviewLabel'));
    const grid = document.createElement('div');
    grid.className = 'grid';
    const shown = new Set(this.reader.view.pagesOf(this.reader.at));
    const tiles = [];
    for (let i = 0; i < book.count; i++) {
      const tile = document.createElement('button');
      tile.type = 'button';
      tile.className = 'tile';
      tile.dataset.index = String(i);
      tile.setAttribute('aria-label', t('pageN', book.number(i)));
      if (shown.has(i)) tile.setAttribute('aria-current', 'page');
      const p = book.pages[i];
      const img = document.createElement('img');
      img.loading = 'lazy';
      img.decoding = 'async';
      img.alt = '';
      img.width = TILE_PX;
      img.height = Math.round((TILE_PX * p.height) / p.width);
      img.sizes = `${TILE_PX}px`;
      img.srcset = book.srcset(i);
      img.addEventListener('error', () => tile.classList.add('missing'), { once: true });
      const number = document.createElement('span');
      number.textContent = String(book.number(i));
      tile.append(img, number);
      tile.addEventListener('click', () => this.choose(i));
      tiles.push(tile);
    }
    grid.append(...tiles);
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'close';
    close.textContent = '×';
    close.setAttribute('aria-label', t('close'));
    close.title = t('closeTip');
    close.addEventListener('click', () => this.close());
    dialog.append(close, grid);
    dialog.addEventListener('keydown', (e) => this.key(e, tiles, grid));
    this.host.append(dialog);
    this.element = dialog;
    const current = tiles[this.reader.at] ?? tiles[0];
    current.focus();
    current.scrollIntoView({ block: 'center' });
  }

  /** @param {KeyboardEvent} e @param {HTMLElement[]} tiles @param {HTMLElement} grid */
  key(e, tiles, grid) {
    if (e.key === 'Escape') {
      e.preventDefault();
      this.close();
      return;
    }
    const at = tiles.indexOf(/** @type {HTMLElement} */ (document.activeElement));
    if (at < 0) return;
    const columns = Math.max(1, Math.round(grid.clientWidth / tiles[0].offsetWidth));
    const rows = Math.max(1, Math.floor(this.element.clientHeight / tiles[0].offsetHeight));
    const to = {
      ArrowRight: at + 1, ArrowLeft: at - 1, ArrowDown: at + columns, ArrowUp: at - columns,
      PageDown: at + columns * rows, PageUp: at - columns * rows, Home: 0, End: tiles.length - 1,
    }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    const tile = tiles[Math.max(0, Math.min(tiles.length - 1, to))];
    tile.focus();
    tile.scrollIntoView({ block: 'nearest' });
  }

  /** @param {number} i */
  choose(i) {
    this.close();
    this.reader.go(i);
  }

  close() {
    this.element?.remove();
    this.element = null;
    this.closed();
  }
}
