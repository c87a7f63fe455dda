// Where the reader is in the book and how it moves: the spread shown, turns (one at a time, the
// last one asked for during a wipe coming after it), jumps, and the 'turned' event the parts follow.

/** One page on a screen narrower than this, or taller than wide. */
const SINGLE_BELOW_PX = 700;

export class Reader extends EventTarget {
  /**
   * @param {import('./bookdata.js').Book} book
   * @param {import('./view.js').SpreadView} view
   */
  constructor(book, view) {
    super();
    this.book = book;
    this.view = view;
    this.at = -1;
    this.busy = false;
    /** @type {{target: number, marks?: {page: number, boxes: any[]}} | null} */
    this.pending = null;
  }

  get single() {
    return this.view.single;
  }

  /** Whether the stage shows one page. @param {number} width @param {number} height */
  static wantsSingle(width, height) {
    return width < SINGLE_BELOW_PX || height > width;
  }

  /** The first page of the spread holding page i. @param {number} i */
  spreadOf(i) {
    const page = Math.max(0, Math.min(this.book.count - 1, i));
    return this.single ? page : page - (page % 2);
  }

  /** The spread `step` spreads from `at`, or -1 past either end. @param {number} at @param {number} step */
  spreadFrom(at, step) {
    const next = at + step * (this.single ? 1 : 2);
    return next >= 0 && next < this.book.count ? next : -1;
  }

  /** The last spread. */
  get lastSpread() {
    return this.spreadOf(this.book.count - 1);
  }

  /** Lays the book out for the stage's size, keeping the page shown. */
  relayout() {
    const stage = this.view.stage;
    const single = Reader.wantsSingle(stage.clientWidth, stage.clientHeight);
    const from = this.at < 0 ? 0 : this.at;
    const changed = single !== this.view.single;
    this.view.layout(single, this.spreadOf(from));
    if (changed && this.at >= 0) this.go(from);
  }

  next() {
    const to = this.spreadFrom(this.pending?.target ?? this.at, 1);
    if (to >= 0) this.go(to);
  }

  previous() {
    const to = this.spreadFrom(this.pending?.target ?? this.at, -1);
    if (to >= 0) this.go(to);
  }

  first() {
    this.go(0);
  }

  last() {
    this.go(this.book.count - 1);
  }

  /**
   * Turns to the spread holding page i, and marks words on a page there when asked.
   * @param {number} i @param {{page: number, boxes: any[]}} [marks]
   */
  go(i, marks) {
    const target = this.spreadOf(i);
    if (this.busy) {
      this.pending = { target, marks };
      return;
    }
    this.turn(target, marks);
  }

  /** @param {number} target @param {{page: number, boxes: any[]}} [marks] */
  async turn(target, marks) {
    const direction = this.at < 0 || target === this.at ? 0 : Math.sign(target - this.at);
    const changed = target !== this.at || this.view.shown.length !== this.view.pagesOf(target).length;
    this.busy = true;
    this.view.stage.dataset.state = 'turning';
    try {
      if (changed) {
        this.view.layout(this.view.single, target);
        await this.view.show(target, direction);
      } else {
        this.view.clearMarks();
      }
      this.at = target;
      if (marks) this.view.mark(marks.page, marks.boxes);
    } finally {
      this.busy = false;
    }
    const pending = this.pending;
    this.pending = null;
    if (pending && pending.target !== this.at) {
      this.turn(pending.target, pending.marks);
      return;
    }
    if (pending?.marks) this.view.mark(pending.marks.page, pending.marks.boxes);
    this.view.stage.dataset.state = 'idle';
    this.view.stage.dataset.at = String(this.at);
    this.dispatchEvent(new CustomEvent('turned', { detail: { at: this.at } }));
    // The spreads around are made ready once this one has been drawn, not before it.
    const at = this.at;
    requestAnimationFrame(() => setTimeout(() => {
      if (this.at === at && !this.busy) this.view.prepare(at, (from, step) => this.spreadFrom(from, step));
    }));
  }
}
