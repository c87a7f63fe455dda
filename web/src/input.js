// Turning by hand: the desktop viewer's keys, a click or tap on a page half, a swipe, the wheel.

// The wheel: this many pixels of scrolling make one spread (a mouse's notch gives about 100).
const WHEEL_NOTCH_PX = 100;
const WHEEL_LINE_PX = 40;
// A swipe: this far across, and more across than down.
const SWIPE_MIN_PX = 40;

/**
 * @param {import('./reader.js').Reader} reader
 * @param {HTMLElement} stage
 * @param {{overview: () => void, search: () => void, people: () => void, zoom: () => void, overlayOpen: () => boolean,
 *   closeAll: () => void}} open
 */
export function attachInput(reader, stage, open) {
  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented) return;
    if (open.overlayOpen()) {
      // Escape closes what is open wherever the focus went.
      if (e.key === 'Escape') open.closeAll();
      return;
    }
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
      e.preventDefault();
      open.search();
      return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const target = /** @type {HTMLElement} */ (e.target);
    // Typing in the page list or a box is its own; the keys of buttons (Space, Enter) are theirs.
    if (target.closest('select, input, textarea') || (target.closest('button') && (e.key === ' ' || e.key === 'Enter')))
      return;
    const action = {
      ArrowRight: () => reader.next(),
      PageDown: () => reader.next(),
      ' ': () => reader.next(),
      ArrowLeft: () => reader.previous(),
      PageUp: () => reader.previous(),
      Backspace: () => reader.previous(),
      Home: () => reader.first(),
      End: () => reader.last(),
      g: () => open.overview(),
      G: () => open.overview(),
      z: () => open.zoom(),
      Z: () => open.zoom(),
      p: () => open.people(),
      P: () => open.people(),
    }[e.key];
    if (action) {
      e.preventDefault();
      action();
    }
  });

  // A click or tap: the left half of the stage back, the right half forward; a swipe the other way
  // round (the page is pushed aside).
  let down = null;
  stage.addEventListener('pointerdown', (e) => {
    if (e.isPrimary) down = { x: e.clientX, y: e.clientY };
  });
  stage.addEventListener('pointerup', (e) => {
    if (!down || !e.isPrimary) return;
    const dx = e.clientX - down.x;
    const dy = e.clientY - down.y;
    down = null;
    if (Math.abs(dx) >= SWIPE_MIN_PX && Math.abs(dx) > Math.abs(dy)) {
      if (dx < 0) reader.next();
      else reader.previous();
      return;
    }
    if (Math.abs(dx) > SWIPE_MIN_PX || Math.abs(dy) > SWIPE_MIN_PX) return;
    const box = stage.getBoundingClientRect();
    if (e.clientX < box.left + box.width / 2) reader.previous();
    else reader.next();
  });
  stage.addEventListener('pointercancel', () => {
    down = null;
  });

  let rest = 0;
  stage.addEventListener('wheel', (e) => {
    if (e.ctrlKey) return; // the browser's own zoom
    e.preventDefault();
    const px = e.deltaMode === WheelEvent.DOM_DELTA_LINE ? e.deltaY * WHEEL_LINE_PX
      : e.deltaMode === WheelEvent.DOM_DELTA_PAGE ? e.deltaY * WHEEL_NOTCH_PX : e.deltaY;
    if ((px > 0 && rest < 0) || (px < 0 && rest > 0)) rest = 0;
    rest += px;
    const notches = Math.trunc(rest / WHEEL_NOTCH_PX);
    rest -= notches * WHEEL_NOTCH_PX;
    for (let n = 0; n < Math.abs(notches); n++) {
      if (notches > 0) reader.next();
      else reader.previous();
    }
  }, { passive: false });
}
