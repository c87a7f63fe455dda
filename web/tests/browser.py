"""Debian's Chromium, headless, for the web reader's tests, benchmark and screenshots: a fresh profile
each time, the console kept, and the colours of what the screen shows read from its screenshots."""

import base64
import shutil
import struct
import tempfile
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

# The test book's page colours (maker/tests/MakerFixture.h), page i of the PDF in PAGE_COLOURS[i % 12].
PAGE_COLOURS = [
    (220, 30, 30), (30, 160, 40), (30, 60, 210), (230, 200, 30), (200, 40, 200), (30, 190, 200),
    (120, 60, 20), (250, 140, 20), (90, 90, 90), (140, 200, 60), (100, 30, 140), (20, 20, 20),
]


class Browser:
    def __init__(self, width=1280, height=900, language="en-US", reduced_motion=False):
        self.profile = tempfile.mkdtemp(prefix="yb-chromium.")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--disable-dev-shm-usage", f"--user-data-dir={self.profile}", f"--window-size={width},{height}",
                    f"--lang={language}"):
            options.add_argument(arg)
        if reduced_motion:
            options.add_argument("--force-prefers-reduced-motion")
        options.add_experimental_option("prefs", {"intl.accept_languages": language})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.set_page_load_timeout(60)
        self.driver.set_script_timeout(60)
        if width < 600:  # a phone: the viewport itself, whatever the window's frame takes
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                        {"width": width, "height": height, "deviceScaleFactor": 3, "mobile": True})

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, what, condition, seconds=30):
        """Polls condition() until true; a deadline that only catches a hang."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            value = condition()
            if value:
                return value
            time.sleep(0.05)
        raise AssertionError(f"gave up waiting for {what}")

    def state(self):
        return self.js("const s = document.querySelector('.stage');"
                       "return s ? [s.dataset.state || '', Number(s.dataset.at ?? -1)] : ['', -1];")

    def wait_at(self, at, seconds=30):
        """Waits until the reader rests on the spread starting at page index `at`."""
        self.wait(f"the spread at {at} (now {self.state()})", lambda: self.state() == ["idle", at], seconds)
        # Its pictures arrived and decoded, ready for the frame that shows them.
        self.wait(f"the pictures of the spread at {at}", lambda: self.js(
            "return [...document.querySelectorAll('.stage > .page img')].every("
            "i => i.closest('.missing') || (i.complete && i.naturalWidth > 0));"), seconds)
        self.driver.execute_async_script(
            "const done = arguments[0];"
            "Promise.allSettled([...document.querySelectorAll('.stage > .page:not(.missing) img')].map(i => i.decode()))"
            ".then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));")

    def colour_at(self, x, y, radius=4):
        """The mean colour the screen shows in a small square around (x, y), in CSS pixels."""
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "clip": {"x": x - radius, "y": y - radius, "width": 2 * radius, "height": 2 * radius,
                                      "scale": 1}})
        png = decode_png(base64.b64decode(shot["data"]))
        pixels = [png["pixel"](xx, yy) for yy in range(png["height"]) for xx in range(png["width"])]
        return tuple(sum(p[c] for p in pixels) // len(pixels) for c in range(3))

    def page_boxes(self):
        return self.js("return [...document.querySelectorAll('.stage > .page')].map(f => {"
                       "const r = f.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];})"
                       ".sort((a, b) => a[0] - b[0]);")

    def page_colours(self):
        """The colour above the name band of each page shown, left to right, as indices of the fixture's
        colours (None where the colour is none of them)."""
        return [nearest_colour(self.colour_at(x + w / 2, y + h * 0.2)) for x, y, w, h in self.page_boxes()]

    def console_errors(self):
        return [e for e in self.driver.get_log("browser") if e.get("level") == "SEVERE"]


def nearest_colour(rgb, tolerance=60):
    best, distance = None, tolerance
    for i, c in enumerate(PAGE_COLOURS):
        d = sum(abs(a - b) for a, b in zip(rgb, c))
        if d < distance:
            best, distance = i, d
    return best


def decode_png(data):
    """An 8-bit RGB or RGBA PNG (what Chromium's screenshots are) as width, height and pixel(x, y)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "an unexpected PNG"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return {"width": width, "height": height,
            "pixel": lambda x, y: tuple(rows[y][x * channels:x * channels + 3])}
