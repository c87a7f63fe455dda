"""The web reader in Debian's Chromium against nginx serving a book yb published (web_reader_test.sh):
the pages by their colours on the screen, turns by key, click, wheel and swipe, the address, the page
list, the overview, search, a phone, German, hostile book data and a missing page."""

import json
import os
import shutil
import subprocess
import sys
import traceback

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402

PORT = os.environ["YB_HTTP_PORT"]
ROOT = os.path.join(os.environ["YB_HTTP_ROOT"], "yearbooks")
BASE = f"http://127.0.0.1:{PORT}/yearbooks"
BOOK = f"{BASE}/class2026/"
FIRST_NUMBER = -1  # the book has two pages of front matter

failures = []


def check(name):
    def run(test):
        try:
            test()
            print(f"ok: {name}")
        except Exception:  # a failed check is reported and the others still run
            failures.append(name)
            print(f"FAILED: {name}")
            traceback.print_exc()
        return test
    return run


def expect(what, got, wanted):
    if got != wanted:
        raise AssertionError(f"{what}: got {got!r}, wanted {wanted!r}")


def open_book(browser, address=BOOK, at=0):
    browser.driver.get(address)
    browser.wait_at(at)


def edition(folder):
    """The folder of the edition a book's folder holds (publish names it by 16 hexadecimal digits)."""
    names = [n for n in os.listdir(folder)
             if len(n) == 16 and all(c in "0123456789abcdef" for c in n) and os.path.isdir(os.path.join(folder, n))]
    expect(f"editions in {folder}", len(names), 1)
    return os.path.join(folder, names[0])


def copy_book(name, change=None):
    """A copy of the published book under another name, its data changed by change(data)."""
    folder = os.path.join(ROOT, name)
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(ROOT, "class2026"), folder)
    if change:
        path = os.path.join(edition(folder), "book.json")
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        text = change(data)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text if isinstance(text, str) else json.dumps(data))
    return folder


def jpeg_size(path):
    """(width, height) from a JPEG's frame header."""
    with open(path, "rb") as f:
        data = f.read()
    at = 2
    while at < len(data):
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return int.from_bytes(data[at + 7:at + 9], "big"), int.from_bytes(data[at + 5:at + 7], "big")
        at += 2 + length
    raise AssertionError(f"{path} has no frame header")


main = Browser()


@check("the first spread shows the book's first two pages, with their numbers as alternative text")
def first_spread():
    open_book(main)
    expect("colours", main.page_colours(), [0, 1])
    alts = main.js("return [...document.querySelectorAll('.stage > .page img')].map(i => i.alt);")
    expect("alternative texts", alts, ["Page -1", "Page 0"])
    expect("the maker's link", main.js("const a = document.querySelector('.bar a'); return [a.textContent, a.href];"),
           ["www.example.com", "https://www.example.com/"])
    expect("announced", main.js("return document.querySelector('.announce').textContent;"), "Pages -1 and 0 of 8")
    expect("focusable controls", main.js(
        "return [...document.querySelectorAll('.bar button, .bar select')].every(c => c.tabIndex >= 0 && "
        "(c.getAttribute('aria-label') || '').length > 0);"), True)
    # The page's own JavaScript and CSS only, from the reader's folder.
    scripts = main.js("return [...document.scripts].map(s => s.src);")
    expect("scripts", len(scripts), 1)


@check("a key, a click and the wheel turn, and the wipe ends on the right spread")
def turns():
    open_book(main)
    main.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_RIGHT)
    main.wait_at(2)
    expect("after Right", main.page_colours(), [2, 3])
    main.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.PAGE_DOWN)
    main.wait_at(4)
    stage = main.driver.find_element(By.CSS_SELECTOR, ".stage")
    # A click on the left half goes back, on the right half forward.
    ActionChains(main.driver).move_to_element_with_offset(stage, -stage.size["width"] // 4, 0).click().perform()
    main.wait_at(2)
    expect("after a click on the left page", main.page_colours(), [2, 3])
    ActionChains(main.driver).move_to_element_with_offset(stage, stage.size["width"] // 4, 0).click().perform()
    main.wait_at(4)
    ActionChains(main.driver).scroll_from_origin(ScrollOrigin.from_element(stage), 0, 120).perform()
    main.wait_at(6)
    expect("after the wheel", main.page_colours(), [6, 7])
    main.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.HOME)
    main.wait_at(0)
    main.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.END)
    main.wait_at(6)


@check("#p= opens the spread of a printed page number; the address follows turns without filling the history")
def address():
    main.driver.get("about:blank")  # another page first: the history then holds the book's entries alone
    main.driver.get(BOOK + "#p=3")  # page 3 is the fifth page: the spread at index 4
    main.wait_at(4)
    expect("colours", main.page_colours(), [4, 5])
    length = main.js("return history.length;")
    main.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_LEFT)
    main.wait_at(2)
    expect("address", main.js("return location.hash;"), "#p=1")
    expect("history", main.js("return history.length;"), length)
    # The place is kept: the book opened again without an address opens there.
    main.driver.get(BOOK)
    main.wait_at(2)


def wipes_on_turn(b):
    """How many steps of animation a turn forward runs."""
    open_book(b, BOOK + "#p=-1")
    b.js("window.ybWipes = 0; const animate = Element.prototype.animate;"
         "Element.prototype.animate = function (...a) { window.ybWipes++; return animate.apply(this, a); };")
    b.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_RIGHT)
    b.wait_at(2)
    return b.js("return window.ybWipes;")


@check("a turn wipes, and turns at once when the reader prefers reduced motion")
def reduced_motion():
    expect("wipe phases", wipes_on_turn(main), 2)
    still = Browser(reduced_motion=True)
    try:
        expect("wipe phases with reduced motion", wipes_on_turn(still), 0)
        expect("colours", still.page_colours(), [2, 3])
    finally:
        still.close()

@check("nginx sends the policy with every file, and lets browsers keep the reader's files and pictures for ever")
def headers():
    import urllib.request
    page = urllib.request.urlopen(BOOK).headers
    app = main.js("return document.querySelector('script[type=module]').src;")
    picture = main.js("return document.querySelector('.stage > .page img').currentSrc;")
    for url, cached in ((BOOK, False), (BOOK + os.path.basename(edition(os.path.join(ROOT, "class2026"))) + "/book.json", False), (app, True), (picture, True)):
        h = urllib.request.urlopen(url).headers
        if "script-src 'self'" not in (h.get("Content-Security-Policy") or "") or "unsafe" in h["Content-Security-Policy"]:
            raise AssertionError(f"{url}: {h.get('Content-Security-Policy')}")
        control = h.get_all("Cache-Control") or []
        expect(f"{url} kept for ever", any("immutable" in c for c in control), cached)
        expect(f"{url} asked again", any("no-cache" in c for c in control), not cached)
    expect("the page's type", page.get("Content-Type"), "text/html")

@check("the page list jumps")
def page_list():
    open_book(main, BOOK + "#p=-1")
    pages = main.driver.find_element(By.CSS_SELECTOR, ".bar select")
    main.js("arguments[0].focus();", pages)  # as a keyboard reaches it: the list is filled on first use
    Select(pages).select_by_visible_text("5")
    main.wait_at(6)
    expect("colours", main.page_colours(), [6, 7])


@check("the overview shows thumbnails and turns on a click")
def overview():
    open_book(main, BOOK + "#p=-1")
    main.driver.find_element(By.TAG_NAME, "body").send_keys("g")
    main.wait("the overview's thumbnails", lambda: main.js(
        "const t = [...document.querySelectorAll('.overview .tile img')];"
        "return t.length === 8 && t.every(i => i.complete && i.naturalWidth > 0);"))
    current = main.js("return [...document.querySelectorAll('.tile[aria-current]')].map(t => t.dataset.index);")
    expect("the spread shown marked", current, ["0", "1"])
    main.driver.find_elements(By.CSS_SELECTOR, ".overview .tile")[5].click()
    main.wait_at(4)
    expect("overview closed", main.js("return !!document.querySelector('.overview');"), False)
    expect("colours", main.page_colours(), [4, 5])


@check("the overview of a book of 20,000 pages makes only the tiles in view, and End reaches the last page")
def long_overview():
    def lengthen(data):
        pages = data["pages"]
        data["pages"] = [pages[i % len(pages)] for i in range(20000)]
    copy_book("long", lengthen)
    open_book(main, f"{BASE}/long/#p=-1")
    main.driver.find_element(By.TAG_NAME, "body").send_keys("g")
    main.wait("the tiles", lambda: main.js("return document.querySelectorAll('.overview .tile').length > 0;"))
    made = main.js("return document.querySelectorAll('.overview .tile').length;")
    if made > 500:
        raise AssertionError(f"{made} tiles made for the first screen")
    main.driver.switch_to.active_element.send_keys(Keys.END)
    main.wait("the last tile", lambda: main.js("return document.activeElement.dataset.index === '19999';"))
    main.driver.switch_to.active_element.send_keys(Keys.ENTER)
    main.wait_at(19998)

def yb_search(words):
    out = subprocess.run([os.environ["YB_TOOL"], "search", os.path.join(os.environ["YB_BOOK"], "Yearbook.yb"), *words],
                         capture_output=True, text=True).stdout
    return [int(line.split("\t")[1]) for line in out.splitlines() if line.strip()]


@check("search finds a name on its page as the desktop's search does, turns there and marks it")
def search():
    open_book(main, BOOK + "#p=-1")
    main.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.CONTROL, "f")
    box = main.wait("the search box", lambda: main.js(
        "const i = document.querySelector('.search input'); return document.activeElement === i && i;"))
    # The same pages as yb search for the same words: case, accents, hyphens, several words, prefixes.
    for query in ["lüden", "LUDENSCHEIDT", "mull", "class chloe", "weiss", "2026 of", "nobody"]:
        box.clear()
        box.send_keys(query)
        wanted = yb_search(query.split())
        got = main.wait(f"the hits of {query!r}", lambda: main.js(
            "const s = document.querySelector('.search .status').textContent;"
            "const hits = [...document.querySelectorAll('.hits button')].map(b => b.textContent);"
            "return hits.length || s ? {hits} : null;"))["hits"]
        pages = [int(h.split(":")[0].split()[-1]) - FIRST_NUMBER for h in got]
        expect(f"pages found for {query!r}", pages, wanted)
    box.clear()
    box.send_keys("lüden")
    main.wait("a hit", lambda: main.js("return document.querySelectorAll('.hits button').length === 1;"))
    expect("the hit", main.js("return document.querySelector('.hits button').textContent;"),
           "Page 4: Class of 2026: Lena Müller-Lüdenscheidt")
    box.send_keys(Keys.ENTER)
    main.wait_at(4)
    marks = main.wait("the marks", lambda: main.js(
        "return [...document.querySelectorAll('.stage > .page .mark')].map(m => {"
        "const p = m.closest('.page'); const r = m.getBoundingClientRect(), q = p.getBoundingClientRect();"
        "return [Number(p.dataset.index), (r.top - q.top) / q.height];});"))
    expect("marked page", sorted({m[0] for m in marks}), [5])
    if not all(0.4 < m[1] < 0.6 for m in marks):
        raise AssertionError(f"the marks are not on the name's line: {marks}")
    main.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_RIGHT)
    main.wait_at(6)
    expect("marks after the next turn", main.js("return document.querySelectorAll('.mark').length;"), 0)


def yb_names():
    out = subprocess.run([os.environ["YB_TOOL"], "names", os.path.join(os.environ["YB_BOOK"], "Yearbook.yb")],
                         capture_output=True, text=True).stdout
    return [(line.split("\t")[0], [int(p) for p in line.split("\t")[1].split(",")])
            for line in out.splitlines() if line.strip()]


@check("people lists the names yb names prints, filters them, and turns to a name's first page with it marked")
def people():
    open_book(main, BOOK + "#p=-1")
    main.driver.find_element(By.TAG_NAME, "body").send_keys("p")
    box = main.wait("the people's filter", lambda: main.js(
        "const i = document.querySelector('.people input'); return document.activeElement === i && i;"))
    wanted = yb_names()
    if not wanted:
        raise AssertionError("yb names lists nobody")
    got = main.wait("the names", lambda: main.js(
        "const b = [...document.querySelectorAll('.names button')].map(b => b.textContent); return b.length && b;"))
    expect("the list", got, [f"{n} \u2014 {', '.join(str(p + FIRST_NUMBER) for p in pages)}" for n, pages in wanted])
    box.send_keys("kruger")
    main.wait("the names like it", lambda: main.js(
        "return [...document.querySelectorAll('.names button')].every(b => b.textContent.includes('Kr'));"))
    first = main.js("return document.querySelector('.names button').textContent;")
    page = next(pages[0] for n, pages in wanted if first.startswith(n + " "))
    box.send_keys(Keys.ENTER)
    marks = main.wait("the marks", lambda: main.js(
        "return [...document.querySelectorAll('.stage > .page .mark')].map(m => Number(m.closest('.page').dataset.index));"))
    expect("marked page", sorted(set(marks)), [page])
    expect("the list closed", main.js("return document.querySelector('.people').hidden;"), True)


@check("words fold for search as the desktop's do: case, accents, sharp s, ligatures, hyphens and dashes")
def search_keys():
    open_book(main, BOOK + "#p=-1")
    cases = [  # the desktop's own table (search/tests/search_test.cpp), and the keys of a double name
        ["Anna", "anna"], ["Müller", "muller"], ["Weiß", "weiss"], ["ÖZIL", "ozil"], ["Chloé", "chloe"],
        ["Zoë", "zoe"], ["Øberg", "oberg"], ["Šimek", "simek"], ["Meyer-Lüdenscheidt", "meyerludenscheidt"],
        ["Krüger–Haas", "krugerhaas"], ["Zimmer\u00ADmann", "zimmermann"], ["O'Brien", "obrien"],
        ["Schmidt,", "schmidt"], ["\uFB01scher", "fischer"], ["2019", "2019"], ["--", ""],
    ]
    reader = main.js("return new URL(document.querySelector('script[type=module]').src).href;")
    got = main.driver.execute_async_script("""
        const [cases, app, done] = arguments;
        import(new URL('textkey.js', app).href).then(k => done({
            keys: cases.map(c => k.searchKey(c[0])),
            parts: k.wordKeys('Müller-Lüdenscheidt'),
            query: k.queryKeys('  Anna\tMÜLLER-Lü '),
        }));""", cases, reader)
    expect("keys", got["keys"], [c[1] for c in cases])
    expect("keys of a double name", got["parts"], ["mullerludenscheidt", "ludenscheidt"])
    expect("query", got["query"], ["anna", "mullerlu"])

@check("zoom shows the spread's full-size pictures, fits, fits the width, goes to full size and closes")
def zoom():
    open_book(main, BOOK + "#p=-1")
    main.driver.find_element(By.TAG_NAME, "body").send_keys("z")
    main.wait("the full-size pictures", lambda: main.js(
        "const i = [...document.querySelectorAll('.zoom img')];"
        "return i.length === 2 && i.every(x => x.complete && x.naturalWidth > 0);"))
    sizes = main.js("return [...document.querySelectorAll('.zoom img')].map(i => [i.naturalWidth, i.src.split('/').pop()]);")
    expect("full size", [s[1] for s in sizes], ["p00001.jpg", "p00002.jpg"])
    width = lambda: main.js("return document.querySelector('.zoom img').getBoundingClientRect().width;")
    view = main.js("const s = document.querySelector('.zoom .scroller'); return [s.clientWidth, s.clientHeight];")
    fitted = width()
    if not fitted * 2 <= view[0] + 1:
        raise AssertionError(f"fitted pages {fitted} wide each in a view {view[0]} wide")
    scroller = main.driver.find_element(By.CSS_SELECTOR, ".zoom .scroller")
    scroller.send_keys("w")
    expect("fit to width", round(width() * 2), view[0])
    scroller.send_keys("0")
    expect("full size", round(width()), sizes[0][0])
    scroller.send_keys(Keys.ESCAPE)
    expect("closed", main.js("return !!document.querySelector('.zoom');"), False)
    main.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_RIGHT)
    main.wait_at(2)


@check("publish wrote each page in the widths below its own, WebP only where it is the smaller")
def published_files():
    with open(os.path.join(edition(os.path.join(ROOT, "class2026")), "book.json"), encoding="utf-8") as f:
        data = json.load(f)
    folder = os.path.join(edition(os.path.join(ROOT, "class2026")), data["pictures"])
    for name, width, height, webp in data["pages"]:
        expect(f"{name} at full size", jpeg_size(os.path.join(folder, f"{name}.jpg")), (width, height))
        jpeg_bytes = webp_bytes = 0
        for w in data["sizes"]:
            if w >= width:
                continue
            got = jpeg_size(os.path.join(folder, f"{name}-{w}.jpg"))
            expect(f"{name} {w} wide", got[0], w)
            jpeg_bytes += os.path.getsize(os.path.join(folder, f"{name}-{w}.jpg"))
            has_webp = os.path.exists(os.path.join(folder, f"{name}-{w}.webp"))
            expect(f"{name}-{w}.webp there", has_webp, bool(webp))
            if has_webp:
                webp_bytes += os.path.getsize(os.path.join(folder, f"{name}-{w}.webp"))
        if webp and webp_bytes >= jpeg_bytes:
            raise AssertionError(f"{name}: WebP kept at {webp_bytes} bytes against JPEG's {jpeg_bytes}")


@check("a damaged word index is said in the search box, and the book reads on")
def damaged_words():
    folder = copy_book("badwords")
    with open(os.path.join(edition(folder), "words.json"), "w", encoding="utf-8") as f:
        json.dump({"format": 1, "pages": [[]]}, f)  # the words of one page, for a book of eight
    open_book(main, f"{BASE}/badwords/")
    main.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.CONTROL, "f")
    status = main.wait("the message", lambda: main.js(
        "const s = document.querySelector('.search .status'); return s && s.textContent.startsWith(\"Can't\") && s.textContent;"))
    expect("message", status, "Can't search the pages: its data has an unusable \"pages\"")
    main.driver.find_element(By.CSS_SELECTOR, ".search input").send_keys(Keys.ESCAPE)
    main.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_RIGHT)
    main.wait_at(2)


@check("no error in the browser's console while reading")
def console():
    errors = main.console_errors()
    expect("console errors", errors, [])


main.close()


@check("one page on a 390 x 844 phone, turned by a swipe")
def phone():
    phone = Browser(390, 844)
    try:
        open_book(phone)
        boxes = phone.page_boxes()
        expect("pages shown", len(boxes), 1)
        if boxes[0][2] < 300:
            raise AssertionError(f"the page is {boxes[0][2]} pixels wide on a 390 pixel screen")
        expect("colours", phone.page_colours(), [0])
        # The phone's picture is one made for its screen: wider than the 320 one, at 3x.
        chosen = phone.js("return document.querySelector('.stage > .page img').currentSrc;")
        if "-320." in chosen:
            raise AssertionError(f"a phone at 3x was given {chosen}")
        stage = phone.driver.find_element(By.CSS_SELECTOR, ".stage")
        ActionChains(phone.driver).move_to_element(stage).click_and_hold().move_by_offset(-150, 0).release().perform()
        phone.wait_at(1)
        expect("colours after a swipe", phone.page_colours(), [1])
        expect("console errors", phone.console_errors(), [])
    finally:
        phone.close()


@check("German words with German as the browser's language")
def german():
    de = Browser(language="de-DE")
    try:
        open_book(de)
        labels = de.js("return [...document.querySelectorAll('.bar button')].map(b => b.getAttribute('aria-label'));")
        for word in ["Vorige Doppelseite", "Nächste Doppelseite", "Seitenübersicht", "Einen Namen suchen"]:
            if word not in labels:
                raise AssertionError(f"{word!r} is not among {labels}")
        expect("alternative text", de.js("return document.querySelector('.stage > .page img').alt;"), "Seite -1")
        expect("language", de.js("return document.documentElement.lang;"), "de")
    finally:
        de.close()


@check("a name holding <script> in the book's data is shown as text and runs nothing")
def script_in_name():
    evil = '<script>window.ran = 1</script><img src=x onerror="window.ran = 2">'
    copy_book("evil", lambda data: data.update(title=evil))
    b = Browser()
    try:
        open_book(b, f"{BASE}/evil/")
        expect("title", b.js("return document.title;"), evil)
        expect("ran", b.js("return window.ran === undefined;"), True)
        expect("elements", b.js("return document.querySelectorAll('script').length + "
                                "document.querySelectorAll('img[src=\"x\"]').length;"), 1)
        expect("label", b.js("return document.querySelector('.stage').getAttribute('aria-label');"), evil)
    finally:
        b.close()


@check("hostile book data is refused with a message in the page, and nothing outside the book is fetched")
def hostile_data():
    cases = {
        "not-json": lambda data: "{ this is not json",
        "format": lambda data: data.update(format=2),
        "pictures-above": lambda data: data.update(pictures="../class2026/"),
        "page-name": lambda data: data["pages"][0].__setitem__(0, "../../x"),
        "too-many": lambda data: data.update(pages=[["p", 10, 10, 0]] * 100001),
        "page-size": lambda data: data["pages"][1].__setitem__(1, 10 ** 9),
        "words-outside": lambda data: data.update(words="https://example.org/words.json"),
        "huge": lambda data: " " * (9 << 20) + "{}",
    }
    b = Browser()
    try:
        for name, change in cases.items():
            copy_book(f"bad-{name}", change)
            b.driver.get(f"{BASE}/bad-{name}/")
            message = b.wait(f"the message for {name}", lambda: b.js(
                "const f = document.querySelector('.failure'); return f && f.textContent;"))
            if not message.startswith("Can't open the yearbook: "):
                raise AssertionError(f"{name}: {message!r}")
            fetched = b.js("return performance.getEntriesByType('resource').map(e => e.name);")
            outside = [u for u in fetched if not (u.startswith(f"{BASE}/bad-{name}/") or u.startswith(f"{BASE}/reader/"))]
            expect(f"{name}: fetched outside the book", outside, [])
    finally:
        b.close()


@check("a missing page shows its number and a mark, and the next turn works")
def missing_page():
    folder = copy_book("gap")
    with open(os.path.join(edition(folder), "book.json"), encoding="utf-8") as f:
        pictures = os.path.join(edition(folder), json.load(f)["pictures"])
    for name in os.listdir(pictures):
        if name.startswith("p00005"):
            os.remove(os.path.join(pictures, name))
    b = Browser()
    try:
        b.driver.get(f"{BASE}/gap/#p=3")
        b.wait_at(4)
        expect("missing", b.js("return [...document.querySelectorAll('.stage > .page.missing')].map("
                               "f => [f.dataset.index, f.textContent]);"), [["4", "Page 3 is missing"]])
        expect("the other page", b.page_colours()[1], 5)
        b.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_RIGHT)
        b.wait_at(6)
        expect("colours after the turn", b.page_colours(), [6, 7])
    finally:
        b.close()


@check("publish without the reader's files, or into the reader's folder, says so and publishes nothing")
def publish_without_reader():
    webroot = os.path.join(os.environ["YB_HTTP_ROOT"], "noreader")
    os.makedirs(webroot, exist_ok=True)
    run = subprocess.run([os.environ["YB_TOOL"], "publish", os.environ["YB_BOOK"], webroot, "--id", "3", "--bookdir",
                          "b", "--sql", os.path.join(webroot, "..", "b.sql")], capture_output=True, text=True,
                         env={**os.environ, "YB_WEB_READER": "/nonexistent"})
    expect("exit status", run.returncode, 1)
    if "web reader" not in run.stderr or "nothing was published" not in run.stderr:
        raise AssertionError(run.stderr)
    # Only the static catalogue's folder, made empty before the book is, may stay.
    left = sorted(n for n in os.listdir(webroot) if not n.startswith("."))
    expect("the web root", [n for n in left if not (n == "catalogue" and not os.listdir(os.path.join(webroot, n)))], [])
    # Nor may a book take the reader's place.
    run = subprocess.run([os.environ["YB_TOOL"], "publish", os.environ["YB_BOOK"], ROOT, "--id", "3", "--bookdir",
                          "reader", "--sql", os.path.join(webroot, "..", "b.sql")], capture_output=True, text=True)
    expect("exit status for the reader's name", run.returncode, 1)
    expect("the reader's folder", os.path.exists(os.path.join(ROOT, "reader", "book.json")), False)

if failures:
    print(f"{len(failures)} failed: {', '.join(failures)}")
    sys.exit(1)
print("all passed")
