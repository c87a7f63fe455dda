// Zoom (Z): the spread's pages side by side from their full-size pictures; F fits them to the window,
// W to its width, 0 shows them at full size; Ctrl+wheel, Ctrl+plus/minus and a pinch zoom around the
// pointer, a drag pans; Escape goes back.

const MIN_SCALE = 0.05;
const MAX_SCALE = 4;
const WHEEL_STEP = 1.1;

export class Zoom {
  /**
   * @param {HTMLElement} host
   * @param {import('./reader.js').Reader} reader
   * @param {(key: string, ...args: (string|number)[]) => string} t
   * @param {() => void} closed
   */
  constructor(host, reader, t, closed) {
    this.host = host;
    this.reader = reader;
    this.book = reader.book;
    this.t = t;
    this.closed = closed;
    this.element = null;
    this.scale = 1;
  }

  get isOpen() {
    return !!this.element;
  }

  open() {
    if (this.element) return;
    const { t, book } = this;
    const pages = this.reader.view.pagesOf(this.reader.at);
    const dialog = document.createElement('div');
    dialog.className = 'overlay zoom';
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-label', t('zoom'));
    const tools = document.createElement('div');
    tools.className = 'tools';
    const tool = (label, tip, text, action) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = text;
      b.setAttribute('aria-label', label);
      b.title = tip;
      b.addEventListener('click', action);
      return b;
    };
    tools.append(
      tool(t('fit'), t('fitTip'), t('fit'), () => this.fit('page')),
      tool(t('fitWidth'), t('fitWidthTip'), t('fitWidth'), () => this.fit('width')),
      tool(t('fullSize'), t('fullSizeTip'), t('fullSize'), () => this.setScale(1)),
      tool(t('close'), t('closeTip'), '×', () => this.close()));
    const scroller = document.createElement('div');
    scroller.className = 'scroller';
    scroller.tabIndex = 0;
    const sheet = document.createElement('div');
    sheet.className = 'sheet';
    this.images = pages.map((i) => {
      const img = document.createElement('img');
      img.alt = t('pageN', book.number(i));
      img.draggable = false;
      img.src = book.full(i);
      img.dataset.width = String(book.pages[i].width);
      img.dataset.height = String(book.pages[i].height);
      return img;
    });
    sheet.append(...this.images);
    scroller.append(sheet);
    dialog.append(tools, scroller);
    this.host.append(dialog);
    this.element = dialog;
    this.scroller = scroller;
    this.natural = {
      width: pages.reduce((s, i) => s + book.pages[i].width, 0),
      height: Math.max(...pages.map((i) => book.pages[i].height)),
    };
    this.fit('page');
    scroller.focus();
    this.attach(dialog, scroller);
  }

  /** @param {'page' | 'width'} mode */
  fit(mode) {
    const s = this.scroller;
    const byWidth = s.clientWidth / this.natural.width;
    this.setScale(mode === 'width' ? byWidth : Math.min(byWidth, s.clientHeight / this.natural.height));
  }

  /**
   * Scales the pages, keeping the point (x, y) of the scroller where it is.
   * @param {number} scale @param {number} [x] @param {number} [y]
   */
  setScale(scale, x, y) {
    const s = this.scroller;
    const old = this.scale;
    this.scale = Math.max(MIN_SCALE, Math.min(MAX_SCALE, scale));
    const px = x ?? s.clientWidth / 2;
    const py = y ?? s.clientHeight / 2;
    const cx = (s.scrollLeft + px) / old;
    const cy = (s.scrollTop + py) / old;
    for (const img of this.images) {
      img.style.width = `${Number(img.dataset.width) * this.scale}px`;
      img.style.height = `${Number(img.dataset.height) * this.scale}px`;
    }
    s.scrollLeft = cx * this.scale - px;
    s.scrollTop = cy * this.scale - py;
  }

  /** @param {HTMLElement} dialog @param {HTMLElement} scroller */
  attach(dialog, scroller) {
    dialog.addEventListener('keydown', (e) => {
      const keys = {
        Escape: () => this.close(),
        f: () => this.fit('page'), F: () => this.fit('page'),
        w: () => this.fit('width'), W: () => this.fit('width'),
        0: () => this.setScale(1),
        '+': () => this.setScale(this.scale * WHEEL_STEP), '=': () => this.setScale(this.scale * WHEEL_STEP),
        '-': () => this.setScale(this.scale / WHEEL_STEP),
        Home: () => { scroller.scrollTop = 0; },
        End: () => { scroller.scrollTop = scroller.scrollHeight; },
      };
      const action = keys[e.key];
      if (action && (!e.ctrlKey || '+=-'.includes(e.key)) && !(e.target instanceof HTMLButtonElement && e.key === 'Enter')) {
        e.preventDefault();
        action();
      }
    });
    scroller.addEventListener('wheel', (e) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      const box = scroller.getBoundingClientRect();
      this.setScale(this.scale * WHEEL_STEP ** (-Math.sign(e.deltaY)), e.clientX - box.left, e.clientY - box.top);
    }, { passive: false });
    // Drag to pan with one pointer, pinch with two.
    const pointers = new Map();
    let pinch = 0;
    scroller.addEventListener('pointerdown', (e) => {
      scroller.setPointerCapture(e.pointerId);
      pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
      pinch = 0;
    });
    scroller.addEventListener('pointermove', (e) => {
      const last = pointers.get(e.pointerId);
      if (!last) return;
      const now = { x: e.clientX, y: e.clientY };
      pointers.set(e.pointerId, now);
      if (pointers.size === 1) {
        scroller.scrollLeft -= now.x - last.x;
        scroller.scrollTop -= now.y - last.y;
        return;
      }
      const [a, b] = [...pointers.values()];
      const distance = Math.hypot(a.x - b.x, a.y - b.y);
      const box = scroller.getBoundingClientRect();
      if (pinch > 0) this.setScale(this.scale * (distance / pinch), (a.x + b.x) / 2 - box.left, (a.y + b.y) / 2 - box.top);
      pinch = distance;
    });
    const up = (e) => {
      pointers.delete(e.pointerId);
      pinch = 0;
    };
    scroller.addEventListener('pointerup', up);
    scroller.addEventListener('pointercancel', up);
  }

  close() {
    this.element?.remove();
    this.element = null;
    this.scale = 1;
    this.closed();
  }
}
