// The page overview (G): every page as a thumbnail in a grid over the book; only the rows in view (and
// a few around them) exist, so a book of any length opens its overview at once, and their pictures are
// fetched as they come into view. The arrows, Page Up/Down, Home and End move, Enter or a click turns
// there, Escape goes back.

// A tile: the thumbnail's box, its number below, and the gaps between tiles.
const TILE_W = 150;
const PICTURE_H = 212;
const TILE_H = 250;
const GAP = 16;
// Rows made beyond the visible ones, above and below.
const SPARE_ROWS = 2;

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
    /** @type {Map<number, HTMLButtonElement>} */
    this.tiles = new Map();
    this.columns = 1;
    this.shown = new Set();
  }

  get isOpen() {
    return !!this.element;
  }

  open() {
    if (this.element) return;
    const { t } = this;
    const dialog = document.createElement('div');
    dialog.className = 'overlay overview';
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-label', t('overviewLabel'));
    const grid = document.createElement('div');
    grid.className = 'grid';
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'close';
    close.textContent = '×';
    close.setAttribute('aria-label', t('close'));
    close.title = t('closeTip');
    close.addEventListener('click', () => this.close());
    dialog.append(close, grid);
    dialog.addEventListener('keydown', (e) => this.key(e));
    let pending = false;
    dialog.addEventListener('scroll', () => {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => {
        pending = false;
        this.render();
      });
    });
    this.host.append(dialog);
    this.element = dialog;
    this.grid = grid;
    this.shown = new Set(this.reader.view.pagesOf(this.reader.at));
    this.resizer = new ResizeObserver(() => this.relayout());
    this.resizer.observe(dialog);
    this.relayout();
    this.moveTo(this.reader.at, 'center');
  }

  relayout() {
    if (!this.element) return;
    this.columns = Math.max(1, Math.floor((this.grid.clientWidth + GAP) / (TILE_W + GAP)));
    const rows = Math.ceil(this.book.count / this.columns);
    this.grid.style.height = `${rows * (TILE_H + GAP)}px`;
    for (const [i, tile] of this.tiles) this.place(tile, i);
    this.render();
  }

  /** @param {HTMLElement} tile @param {number} i */
  place(tile, i) {
    const used = this.columns * (TILE_W + GAP) - GAP;
    const left = Math.max(0, (this.grid.clientWidth - used) / 2);
    tile.style.left = `${left + (i % this.columns) * (TILE_W + GAP)}px`;
    tile.style.top = `${Math.floor(i / this.columns) * (TILE_H + GAP)}px`;
  }

  /** Makes the tiles of the rows in view and lets go of the others (but the one with the focus). */
  render() {
    const view = this.element;
    if (!view) return; // closed since the scroll that asked for it
    const top = view.scrollTop - this.grid.offsetTop;
    const row = TILE_H + GAP;
    const first = Math.max(0, Math.floor(top / row) - SPARE_ROWS) * this.columns;
    const last = Math.min(this.book.count - 1, (Math.ceil((top + view.clientHeight) / row) + SPARE_ROWS) * this.columns - 1);
    for (const [i, tile] of this.tiles)
      if ((i < first || i > last) && tile !== document.activeElement) {
        tile.remove();
        this.tiles.delete(i);
      }
    const made = document.createDocumentFragment();
    for (let i = first; i <= last; i++) if (!this.tiles.has(i)) made.append(this.tile(i));
    this.grid.append(made);
  }

  /** @param {number} i */
  tile(i) {
    const { book } = this;
    const tile = document.createElement('button');
    tile.type = 'button';
    tile.className = 'tile';
    tile.dataset.index = String(i);
    tile.setAttribute('aria-label', this.t('pageN', book.number(i)));
    if (this.shown.has(i)) tile.setAttribute('aria-current', 'page');
    const img = document.createElement('img');
    img.loading = 'lazy';
    img.decoding = 'async';
    img.alt = '';
    img.width = TILE_W;
    img.height = PICTURE_H;
    img.sizes = `${TILE_W}px`;
    img.srcset = book.srcset(i);
    img.addEventListener('error', () => tile.classList.add('missing'), { once: true });
    const number = document.createElement('span');
    number.textContent = String(book.number(i));
    tile.append(img, number);
    tile.addEventListener('click', () => this.choose(i));
    this.tiles.set(i, tile);
    this.place(tile, i);
    return tile;
  }

  /**
   * Scrolls tile i into view, makes it and gives it the focus.
   * @param {number} i @param {'center' | 'nearest'} block
   */
  moveTo(i, block) {
    const view = this.element;
    const row = TILE_H + GAP;
    const top = this.grid.offsetTop + Math.floor(i / this.columns) * row;
    if (block === 'center') view.scrollTop = top - (view.clientHeight - TILE_H) / 2;
    else if (top < view.scrollTop) view.scrollTop = top;
    else if (top + TILE_H > view.scrollTop + view.clientHeight) view.scrollTop = top + TILE_H - view.clientHeight;
    this.render();
    const tile = this.tiles.get(i) ?? this.tile(i);
    if (!tile.isConnected) this.grid.append(tile);
    tile.focus({ preventScroll: true });
  }

  /** @param {KeyboardEvent} e */
  key(e) {
    if (e.key === 'Escape') {
      e.preventDefault();
      this.close();
      return;
    }
    const focused = /** @type {HTMLElement} */ (document.activeElement);
    if (!focused?.classList.contains('tile')) return;
    const at = Number(focused.dataset.index);
    const page = this.columns * Math.max(1, Math.floor(this.element.clientHeight / (TILE_H + GAP)));
    const to = {
      ArrowRight: at + 1, ArrowLeft: at - 1, ArrowDown: at + this.columns, ArrowUp: at - this.columns,
      PageDown: at + page, PageUp: at - page, Home: 0, End: this.book.count - 1,
    }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    this.moveTo(Math.max(0, Math.min(this.book.count - 1, to)), 'nearest');
  }

  /** @param {number} i */
  choose(i) {
    this.close();
    this.reader.go(i);
  }

  close() {
    this.resizer?.disconnect();
    this.element?.remove();
    this.element = null;
    this.tiles.clear();
    this.closed();
  }
}
