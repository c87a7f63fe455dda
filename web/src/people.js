// The index of names (P or the people button): the people the pages name, read from the book's
// people.json when the list first opens, each with the numbers of its pages; typing keeps the names
// whose words begin with what is typed (folded as search folds), Enter takes the first, a click any,
// and the book turns to the name's first page with the name marked.

import { BookError, fetchBounded, parseJson } from './bookdata.js';
import { reason } from './words.js';
import { searchKey } from './textkey.js';

// What a list may hold, as the desktop's index of names bounds it (search/PeopleIndex.h).
export const PeopleLimits = Object.freeze({
  bytes: 64 << 20,
  people: 5000,
  pagesPerPerson: 1000,
  nameChars: 160,
  coordinate: 1000000,
});
// Page numbers shown after a name; the rest as "…".
const SHOWN_PAGES = 12;

/**
 * @typedef {{left: number, top: number, width: number, height: number}} Box
 * @typedef {{name: string, words: string[], places: {page: number, box: Box}[]}} Person
 */

/**
 * The people of a parsed people.json, checked as hostile data.
 * @param {any} data
 * @param {number} pageCount
 * @returns {Person[]}
 */
export function parsePeople(data, pageCount) {
  if (!data || typeof data !== 'object' || Array.isArray(data)) throw new BookError('notJson');
  if (data.format !== 1) throw new BookError('format', String(data.format).slice(0, 20));
  const people = data.people;
  if (!Array.isArray(people) || people.length > PeopleLimits.people) throw new BookError('field', 'people');
  const int = (v, low, high) => Number.isInteger(v) && v >= low && v <= high;
  return people.map((p) => {
    if (!Array.isArray(p) || p.length !== 2 || typeof p[0] !== 'string' || !p[0] ||
        p[0].length > PeopleLimits.nameChars || !Array.isArray(p[1]) || p[1].length < 1 ||
        p[1].length > PeopleLimits.pagesPerPerson)
      throw new BookError('field', 'people');
    const places = p[1].map((q) => {
      if (!Array.isArray(q) || q.length !== 5 || !int(q[0], 0, pageCount - 1) ||
          !q.slice(1).every((v) => int(v, 0, PeopleLimits.coordinate)))
        throw new BookError('field', 'people');
      return { page: q[0], box: { left: q[1], top: q[2], width: q[3], height: q[4] } };
    });
    return { name: p[0], words: p[0].split(/\s+/).map(searchKey).filter(Boolean), places };
  });
}

export class People {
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
    /** @type {Promise<Person[]> | null} */
    this.people = null;
    /** @type {Person[]} */
    this.shown = [];

    const panel = document.createElement('div');
    panel.className = 'overlay people';
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-label', t('people'));
    panel.hidden = true;
    const row = document.createElement('div');
    row.className = 'row';
    this.input = document.createElement('input');
    this.input.type = 'search';
    this.input.setAttribute('aria-label', t('peopleFilter'));
    this.input.placeholder = t('peopleFilter');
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
    this.list.className = 'names';
    this.list.setAttribute('aria-label', t('people'));
    panel.append(row, this.status, this.list);
    host.append(panel);
    this.panel = panel;

    this.input.addEventListener('input', () => this.update());
    panel.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        this.close();
      } else if (e.key === 'Enter' && e.target === this.input && this.shown.length) {
        e.preventDefault();
        this.choose(this.shown[0]);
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
    if (!this.people) {
      if (!this.book.people) {
        this.status.textContent = this.t('noPeople');
        this.input.disabled = true;
        return;
      }
      this.status.textContent = this.t('readingPeople');
      this.people = fetchBounded(this.book.people, PeopleLimits.bytes)
        .then((bytes) => parsePeople(parseJson(bytes), this.book.count));
      this.people.then(() => this.update(), (error) => {
        this.status.textContent = this.t('cantPeople', reason(this.t, error));
      });
    }
  }

  close() {
    if (this.panel.hidden) return;
    this.panel.hidden = true;
    this.closed();
  }

  async update() {
    if (!this.people) return;
    let people;
    try {
      people = await this.people;
    } catch {
      return;
    }
    const typed = this.input.value.split(/\s+/).map(searchKey).filter(Boolean);
    this.shown = people.filter((p) => typed.every((k) => p.words.some((w) => w.startsWith(k))));
    const items = this.shown.map((person) => {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      const numbers = person.places.slice(0, SHOWN_PAGES).map((q) => this.book.number(q.page));
      b.textContent = this.t('person', person.name,
        numbers.join(', ') + (person.places.length > SHOWN_PAGES ? ', …' : ''));
      b.addEventListener('click', () => this.choose(person));
      li.append(b);
      return li;
    });
    this.list.replaceChildren(...items);
    this.status.textContent = !people.length ? this.t('nobody') : !this.shown.length ? this.t('noPerson') : '';
  }

  /** @param {Person} person */
  choose(person) {
    this.close();
    const first = person.places[0];
    this.reader.go(first.page, { page: first.page, boxes: [first.box] });
  }
}
