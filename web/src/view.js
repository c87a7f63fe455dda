// The open book on the page: one or two pages fitted into the stage, the wipe between spreads, the
// pages around the spread fetched and decoded ahead, a missing page marked with its number.

// A phase of the wipe (the old page folding to the spine, the new one growing out of it) takes this
// many frames of the pace.
const PHASE_FRAMES = 10;
// A turn waits at most this long for its pages to be decoded before it wipes to whatever is there.
const MAX_DECODE_WAIT_MS = 400;
// Pages kept ready beside those shown: the spreads on either side (as the desktop viewer's cache).
const AHEAD_SPREADS = 1;

/** @param {number} ms */
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class SpreadView {
  /**
   * @param {HTMLElement} stage
   * @param {import('./bookdata.js').Book} book
   * @param {(key: string, ...args: (string|number)[]) => string} t
   * @param {number} pace milliseconds a frame of the wipe; 0 turns at once
   */
  constructor(stage, book, t, pace) {
    this.stage = stage;
    this.book = book;
    this.t = t;
    this.pace = pace;
    this.single = false;
    this.slot = { x: 0, y: 0, width: 0, height: 0 };
    /** @type {Map<number, HTMLElement>} */
    this.figures = new Map();
    /** @type {number[]} */
    this.shown = [];
    this.ahead = document.createElement('div');
    this.ahead.className = 'ahead';
    this.ahead.setAttribute('aria-hidden', 'true');
    this.stage.append(this.ahead);
  }

  /** The pages of the spread that starts at `at`. @param {number} at */
  pagesOf(at) {
    if (this.single) return [at];
    return at + 1 < this.book.count ? [at, at + 1] : [at];
  }

  /**
   * Sizes the slots for the stage as it is now. @param {boolean} single
   * @param {number} at the spread shown (its pages' shape decides the slots)
   */
  layout(single, at) {
    this.single = single;
    const width = this.stage.clientWidth;
    const height = this.stage.clientHeight;
    const page = this.book.pages[at];
    const aspect = page.width / page.height;
    const slots = single ? 1 : 2;
    const w = Math.max(1, Math.min(width / slots, height * aspect));
    const h = w / aspect;
    this.slot = { x: (width - slots * w) / 2, y: (height - h) / 2, width: w, height: h };
    for (const [i, figure] of this.figures) this.place(figure, i);
  }

  /** Where page i goes in the spread that holds it. @param {HTMLElement} figure @param {number} i */
  place(figure, i) {
    const s = this.slot;
    const right = !this.single && i % 2 === 1;
    figure.style.left = `${s.x + (right ? s.width : 0)}px`;
    figure.style.top = `${s.y}px`;
    figure.style.width = `${s.width}px`;
    figure.style.height = `${s.height}px`;
    figure.classList.toggle('right', right);
    figure.classList.toggle('left', !this.single && !right);
    const img = figure.querySelector('img');
    const sizes = `${Math.ceil(s.width)}px`;
    if (img && img.sizes !== sizes) img.sizes = sizes;
  }

  /** The figure of page i, made on first use. @param {number} i */
  figure(i) {
    let figure = this.figures.get(i);
    if (figure) return figure;
    figure = document.createElement('figure');
    figure.className = 'page';
    figure.dataset.index = String(i);
    const img = document.createElement('img');
    img.alt = this.t('pageN', this.book.number(i));
    img.decoding = 'async';
    img.draggable = false;
    img.setAttribute('elementtiming', 'page'); // when it was painted, for the benchmark
    img.addEventListener('error', () => this.markMissing(figure, i), { once: true });
    figure.append(img);
    this.figures.set(i, figure);
    this.place(figure, i);
    img.srcset = this.book.srcset(i);
    return figure;
  }

  /** @param {HTMLElement} figure @param {number} i */
  markMissing(figure, i) {
    if (figure.classList.contains('missing')) return;
    figure.classList.add('missing');
    const label = document.createElement('span');
    label.className = 'missing-label';
    label.textContent = this.t('missing', this.book.number(i));
    figure.append(label);
  }

  /**
   * Shows the spread at `at`: at once, or with the wipe in direction (+1 forward, -1 back).
   * @param {number} at @param {number} direction
   */
  async show(at, direction) {
    const pages = this.pagesOf(at);
    const incoming = pages.map((i) => this.figure(i));
    const outgoing = this.shown.filter((i) => !pages.includes(i)).map((i) => this.figure(i));
    // With nothing shown yet there is nothing to keep up while the pictures come: they show as they arrive.
    if (this.shown.length) await this.ready(incoming);
    const animate = direction !== 0 && this.pace > 0 && outgoing.length > 0 &&
      !matchMedia('(prefers-reduced-motion: reduce)').matches;
    if (animate) await this.wipe(incoming, outgoing, direction);
    else for (const f of incoming) this.stage.append(f);
    for (const f of outgoing) this.ahead.append(f);
    for (const f of incoming) f.classList.remove('under', 'over');
    this.shown = pages;
    this.clearMarks();
  }

  /** Waits, but not long, until the pages' pictures can be painted. @param {HTMLElement[]} figures */
  async ready(figures) {
    const imgs = figures.map((f) => f.querySelector('img')).filter((img) => img && !(img.complete && img.naturalWidth));
    if (!imgs.length) return;
    await Promise.race([Promise.allSettled(imgs.map((img) => img.decode())), delay(MAX_DECODE_WAIT_MS)]);
  }

  /**
   * The desktop's wipe: forward, the old right page folds to the spine over the new one, then the new
   * left page grows out of the spine over the old one; back, mirrored. One page: the new page grows
   * over the old one from the side it comes from.
   * @param {HTMLElement[]} incoming @param {HTMLElement[]} outgoing @param {number} direction
   */
  async wipe(incoming, outgoing, direction) {
    const duration = this.pace * PHASE_FRAMES;
    const from = (side) => (side === 'left' ? 'inset(0 0 0 100%)' : 'inset(0 100% 0 0)');
    const whole = 'inset(0 0 0 0)';
    if (this.single) {
      const [page] = incoming;
      page.classList.add('over');
      this.stage.append(page);
      await page.animate([{ clipPath: from(direction > 0 ? 'left' : 'right') }, { clipPath: whole }],
        { duration: 2 * duration, easing: 'linear' }).finished;
      return;
    }
    const folding = outgoing.find((f) => f.classList.contains(direction > 0 ? 'right' : 'left'));
    const growing = incoming.find((f) => f.classList.contains(direction > 0 ? 'left' : 'right'));
    for (const f of incoming) {
      f.classList.add(f === growing ? 'over' : 'under');
      if (f === growing) f.style.clipPath = from(direction > 0 ? 'left' : 'right');
      this.stage.append(f);
    }
    for (const f of outgoing) f.classList.add('shown-old');
    if (folding)
      await folding.animate([{ clipPath: whole }, { clipPath: from(direction > 0 ? 'right' : 'left') }],
        { duration, easing: 'linear', fill: 'forwards' }).finished;
    if (growing) {
      await growing.animate([{ clipPath: from(direction > 0 ? 'left' : 'right') }, { clipPath: whole }],
        { duration, easing: 'linear' }).finished;
      growing.style.clipPath = '';
    }
    for (const f of outgoing) {
      f.classList.remove('shown-old');
      f.getAnimations().forEach((a) => a.cancel());
    }
  }

  /**
   * Fetches and decodes the pages of the spreads around `at`, and lets go of pages further away.
   * @param {number} at @param {(at: number, step: number) => number} spreadFrom
   */
  prepare(at, spreadFrom) {
    const keep = new Set(this.pagesOf(at));
    for (let step = 1; step <= AHEAD_SPREADS; step++)
      for (const s of [spreadFrom(at, step), spreadFrom(at, -step)])
        if (s >= 0) for (const i of this.pagesOf(s)) keep.add(i);
    for (const [i, figure] of this.figures)
      if (!keep.has(i)) {
        figure.remove();
        this.figures.delete(i);
      }
    for (const i of keep)
      if (!this.shown.includes(i)) {
        const figure = this.figure(i);
        if (!figure.isConnected) this.ahead.append(figure);
        const img = figure.querySelector('img');
        img?.decode().catch(() => {});
      }
  }

  /**
   * Marks the words a search found on page i (boxes in the full-size page's pixels).
   * @param {number} i @param {import('./finder.js').Box[]} boxes
   */
  mark(i, boxes) {
    const figure = this.figures.get(i);
    if (!figure) return;
    const page = this.book.pages[i];
    for (const b of boxes) {
      const m = document.createElement('span');
      m.className = 'mark';
      m.style.left = `${(100 * b.left) / page.width}%`;
      m.style.top = `${(100 * b.top) / page.height}%`;
      m.style.width = `${(100 * b.width) / page.width}%`;
      m.style.height = `${(100 * b.height) / page.height}%`;
      figure.append(m);
    }
  }

  clearMarks() {
    for (const m of this.stage.querySelectorAll('.mark')) m.remove();
  }
}
