// The control bar under the book: back, the page list, the overview, search, zoom, the maker's link,
// forward. Every control is a labelled button (or the labelled list) with its key in its tooltip.

/**
 * @param {string} label @param {string} tip @param {string} icon text shown on the button
 * @param {() => void} action
 */
export function button(label, tip, icon, action) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = icon;
  b.setAttribute('aria-label', label);
  b.title = tip;
  b.addEventListener('click', action);
  return b;
}

export class Bar {
  /**
   * @param {HTMLElement} host
   * @param {import('./reader.js').Reader} reader
   * @param {(key: string, ...args: (string|number)[]) => string} t
   * @param {{overview: () => void, search: () => void, people: () => void, zoom: () => void}} open
   */
  constructor(host, reader, t, open) {
    this.reader = reader;
    this.book = reader.book;
    this.t = t;
    const bar = document.createElement('nav');
    bar.className = 'bar';
    bar.setAttribute('aria-label', this.book.title || t('page'));
    this.back = button(t('previous'), t('previousTip'), '‹', () => reader.previous());
    this.back.classList.add('turn');
    this.forward = button(t('next'), t('nextTip'), '›', () => reader.next());
    this.forward.classList.add('turn');

    // The page list is filled when it is first used: a book of many pages costs nothing until then.
    this.list = document.createElement('select');
    this.list.setAttribute('aria-label', t('page'));
    this.list.title = t('pageList');
    this.filled = false;
    const fill = () => this.fill();
    this.list.addEventListener('focus', fill);
    this.list.addEventListener('pointerdown', fill);
    this.list.addEventListener('change', () => reader.go(Number(this.list.value)));

    const middle = document.createElement('div');
    middle.className = 'middle';
    const overview = button(t('overviewLabel'), t('overviewTip'), t('overview'), open.overview);
    const search = button(t('search'), t('searchTip'), '⌕', open.search);
    search.classList.add('search-button');
    overview.classList.add('overview-button');
    const zoom = button(t('zoom'), t('zoomTip'), '⊕', open.zoom);
    zoom.classList.add('zoom-button');
    middle.append(this.list, overview, search);
    // The people of a book whose pages were read for words.
    if (this.book.people) {
      const people = button(t('people'), t('peopleTip'), '☺', open.people);
      people.classList.add('people-button');
      middle.append(people);
    }
    middle.append(zoom);
    if (this.book.link) {
      const a = document.createElement('a');
      a.href = this.book.link;
      a.rel = 'noopener noreferrer';
      a.target = '_blank';
      a.className = 'link';
      a.textContent = new URL(this.book.link).host;
      a.title = t('webTip');
      middle.append(a);
    }
    bar.append(this.back, middle, this.forward);
    host.append(bar);
    this.element = bar;
    reader.addEventListener('turned', () => this.update());
  }

  fill() {
    if (this.filled) return;
    this.filled = true;
    const at = this.list.value;
    const items = document.createDocumentFragment();
    for (let i = 0; i < this.book.count; i++) items.append(new Option(String(this.book.number(i)), String(i)));
    this.list.replaceChildren(items);
    this.list.value = at;
  }

  update() {
    const { at } = this.reader;
    if (!this.filled)
      this.list.replaceChildren(new Option(String(this.book.number(at)), String(at)));
    this.list.value = String(at);
    this.back.disabled = this.reader.spreadFrom(at, -1) < 0;
    this.forward.disabled = this.reader.spreadFrom(at, 1) < 0;
  }
}
