// The book's data file, read as hostile input: its size, every count, length and number bounded,
// every address kept below the folder the data file sits in. Problems are BookError codes.

export const Limits = Object.freeze({
  dataBytes: 8 << 20, // a book of the most pages takes about 3 MB
  pages: 100000, // as the desktop viewer
  side: 100000, // a page's pixels on either side
  sizes: 8,
  titleChars: 200,
  linkChars: 2048,
  nameChars: 64,
  firstNumber: 100000,
});

const FORMAT = 1;
const NAME = /^[A-Za-z0-9_-]+$/;
const FOLDER = /^([A-Za-z0-9_-]+\/)?$/;
const FILE = /^[A-Za-z0-9_-]+\.json$/;

export class BookError extends Error {
  /** @param {string} code @param {...(string|number)} args */
  constructor(code, ...args) {
    super(code);
    this.code = code;
    this.args = args;
  }
}

/**
 * Fetches a file of the book with its bytes bounded: a Content-Length above the bound is refused before
 * the body comes, a body that runs over it is cut off.
 * @param {URL} url
 * @param {number} maxBytes
 * @returns {Promise<Uint8Array>}
 */
export async function fetchBounded(url, maxBytes) {
  let response;
  try {
    response = await fetch(url, { credentials: 'same-origin', redirect: 'error' });
  } catch {
    throw new BookError('network');
  }
  if (!response.ok) throw new BookError('http', response.status);
  const claimed = Number(response.headers.get('Content-Length') ?? NaN);
  if (claimed > maxBytes) {
    response.body?.cancel();
    throw new BookError('tooLarge', maxBytes);
  }
  const reader = response.body.getReader();
  const parts = [];
  let total = 0;
  for (;;) {
    let step;
    try {
      step = await reader.read();
    } catch {
      throw new BookError('network');
    }
    if (step.done) break;
    total += step.value.byteLength;
    if (total > maxBytes) {
      reader.cancel();
      throw new BookError('tooLarge', maxBytes);
    }
    parts.push(step.value);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.byteLength;
  }
  return bytes;
}

/** @param {Uint8Array} bytes */
export function parseJson(bytes) {
  try {
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    throw new BookError('notJson');
  }
}

/** @param {unknown} v @param {number} low @param {number} high */
function isInt(v, low, high) {
  return Number.isInteger(v) && /** @type {number} */ (v) >= low && /** @type {number} */ (v) <= high;
}

/**
 * An address inside the book: relative to the data file, never above its folder.
 * @param {string} relative @param {URL} base the data file's address
 */
export function inside(relative, base) {
  const folder = new URL('./', base);
  const url = new URL(relative, base);
  if (url.origin !== folder.origin || !url.pathname.startsWith(folder.pathname) || url.search || url.hash)
    throw new BookError('address', relative);
  return url;
}

/**
 * @typedef {{name: string, width: number, height: number, webp: boolean}} PageData
 */

export class Book {
  /**
   * @param {any} data the parsed data file (checked here)
   * @param {URL} base its address
   */
  constructor(data, base) {
    if (!data || typeof data !== 'object' || Array.isArray(data)) throw new BookError('notJson');
    if (data.format !== FORMAT) throw new BookError('format', String(data.format).slice(0, 20));
    const text = (key, max) => {
      const v = data[key] ?? '';
      if (typeof v !== 'string' || v.length > max) throw new BookError('field', key);
      return v;
    };
    this.base = base;
    this.title = text('title', Limits.titleChars);
    this.link = '';
    const link = text('link', Limits.linkChars);
    if (link) {
      let url;
      try {
        url = new URL(/^[a-z][a-z0-9+.-]*:/i.test(link) ? link : `https://${link}`);
      } catch {
        throw new BookError('field', 'link');
      }
      if (url.protocol !== 'https:' && url.protocol !== 'http:') throw new BookError('field', 'link');
      this.link = url.href;
    }
    if (!isInt(data.firstNumber, -Limits.firstNumber, Limits.firstNumber)) throw new BookError('field', 'firstNumber');
    this.firstNumber = data.firstNumber;
    const pictures = text('pictures', Limits.nameChars);
    if (!FOLDER.test(pictures)) throw new BookError('address', pictures);
    this.pictures = inside(pictures, base);
    const sizes = data.sizes;
    if (!Array.isArray(sizes) || sizes.length > Limits.sizes || !sizes.every((s) => isInt(s, 16, Limits.side)) ||
        sizes.some((s, i) => i > 0 && s <= sizes[i - 1]))
      throw new BookError('field', 'sizes');
    this.sizes = sizes.slice();
    const pages = data.pages;
    if (!Array.isArray(pages) || pages.length < 1 || pages.length > Limits.pages) throw new BookError('field', 'pages');
    /** @type {PageData[]} */
    this.pages = pages.map((p) => {
      if (!Array.isArray(p) || p.length !== 4 || typeof p[0] !== 'string' || p[0].length > Limits.nameChars ||
          !NAME.test(p[0]) || !isInt(p[1], 1, Limits.side) || !isInt(p[2], 1, Limits.side) || (p[3] !== 0 && p[3] !== 1))
        throw new BookError('field', 'pages');
      return { name: p[0], width: p[1], height: p[2], webp: p[3] === 1 };
    });
    this.words = null;
    if (data.words !== undefined) {
      if (typeof data.words !== 'string' || !FILE.test(data.words)) throw new BookError('address', String(data.words).slice(0, 80));
      this.words = inside(data.words, base);
    }
    this.people = null;
    if (data.people !== undefined) {
      if (typeof data.people !== 'string' || !FILE.test(data.people)) throw new BookError('address', String(data.people).slice(0, 80));
      this.people = inside(data.people, base);
    }
  }

  get count() {
    return this.pages.length;
  }

  /** The printed number of page index i (front matter 0 and below). @param {number} i */
  number(i) {
    return this.firstNumber + i;
  }

  /** The index of printed page n, or -1. @param {number} n */
  indexOf(n) {
    const i = n - this.firstNumber;
    return Number.isInteger(i) && i >= 0 && i < this.count ? i : -1;
  }

  /** @param {string} file */
  picture(file) {
    return new URL(file, this.pictures).href;
  }

  /** The page's full-size picture. @param {number} i */
  full(i) {
    return this.picture(`${this.pages[i].name}.jpg`);
  }

  /** Every picture of page i with its width, smallest first. @param {number} i */
  srcset(i) {
    const p = this.pages[i];
    const ext = p.webp ? 'webp' : 'jpg';
    const list = this.sizes.filter((w) => w < p.width).map((w) => `${this.picture(`${p.name}-${w}.${ext}`)} ${w}w`);
    list.push(`${this.full(i)} ${p.width}w`);
    return list.join(', ');
  }
}

/**
 * Fetches and checks the book's data.
 * @param {URL} url
 */
export async function loadBook(url) {
  return new Book(parseJson(await fetchBounded(url, Limits.dataBytes)), url);
}
