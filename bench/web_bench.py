"""The web reader's figures (bench/web_bench.sh), each as a ratio to a reference measured in the same run,
with the median and the spread (lowest-highest) of the runs."""

import gzip
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "tests"))
from browser import Browser  # noqa: E402

base = f"http://127.0.0.1:{os.environ['YB_HTTP_PORT']}/yearbooks"
book = f"{base}/sample/"
runs = int(os.environ.get("YB_RUNS", "7"))
# A phone's mobile network, for the figures that depend on the network: 40 ms each way, 20 Mbit/s down.
THROTTLED = {"offline": False, "latency": 40, "downloadThroughput": 20e6 / 8, "uploadThroughput": 5e6 / 8}
UNTHROTTLED = {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1}


def spread(values, unit="", digits=1):
    return (f"{statistics.median(values):.{digits}f}{unit} "
            f"({min(values):.{digits}f}-{max(values):.{digits}f})")


def first_spread(b, network):
    """Navigation start to both pictures of the first spread painted, ms; and the pictures chosen."""
    d = b.driver
    d.execute_cdp_cmd("Network.enable", {})
    d.execute_cdp_cmd("Network.clearBrowserCache", {})
    d.execute_cdp_cmd("Network.emulateNetworkConditions", network)
    d.get("about:blank")
    d.get(book + "#p=-1")
    b.wait_at(0)
    # Element Timing: when each page picture was first painted.
    times = b.wait("paint times", lambda: d.execute_async_script("""
        const done = arguments[0];
        const seen = new Map();
        const take = (list) => list.forEach(e => e.identifier === 'page' && seen.set(e.url, e.renderTime || e.loadTime));
        const o = new PerformanceObserver(l => take(l.getEntries()));
        o.observe({type: 'element', buffered: true});
        setTimeout(() => { o.disconnect(); done([...seen.values()]); }, 200);"""))
    urls = b.js("return [...document.querySelectorAll('.stage > .page img')].map(i => i.currentSrc);")
    resources = b.js("return performance.getEntriesByType('resource').map(e => [e.name, e.transferSize, e.responseEnd]);")
    nav = b.js("return performance.getEntriesByType('navigation')[0].transferSize;")
    shown = max(times[:2])
    if os.environ.get("YB_BENCH_DEBUG"):
        print("   ", network["latency"], "ms:", b.js(
            "const n = performance.getEntriesByType('navigation')[0];"
            "return [['response', n.responseEnd], ...performance.getEntriesByType('mark').map(m => [m.name, m.startTime]),"
            "...performance.getEntriesByType('resource').map(e => [e.name.split('/').pop(), e.startTime, e.responseEnd])]"
            ".map(x => x.map(v => typeof v === 'number' ? Math.round(v) : v).join(' ')).join('; ');"), "painted", shown)
    # The first screen: what had arrived when it was painted (the neighbours come after).
    return shown, urls, [r for r in resources if r[2] <= shown], nav


def fetch_alone(b, urls, network):
    """The same browser fetching the two pictures and nothing else, from a blank page of the server, ms."""
    d = b.driver
    d.get(f"{base}/blank.html")
    d.execute_cdp_cmd("Network.enable", {})
    d.execute_cdp_cmd("Network.clearBrowserCache", {})
    d.execute_cdp_cmd("Network.emulateNetworkConditions", network)
    return d.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const start = performance.now();
        Promise.all(arguments[0].map(u => fetch(u, {cache: 'no-store'}).then(r => r.arrayBuffer())))
            .then(() => done(performance.now() - start));""", urls)


def bare_page(b, urls, network):
    """A page of nothing but the two pictures, written beside the book: navigation start to both painted,
    ms (the floor of any page that shows them)."""
    path = os.path.join(os.environ["YB_HTTP_ROOT"], "yearbooks", "sample", "bare.html")
    with open(path, "w") as f:
        f.write("<!doctype html><meta charset=utf-8><title>bare</title><style>img{height:90vh}</style>" +
                "".join(f'<img elementtiming="page" src="{u}">' for u in urls))
    d = b.driver
    d.execute_cdp_cmd("Network.enable", {})
    d.execute_cdp_cmd("Network.clearBrowserCache", {})
    d.execute_cdp_cmd("Network.emulateNetworkConditions", network)
    d.get("about:blank")
    d.get(f"{base}/sample/bare.html")
    times = b.wait("paint times", lambda: d.execute_async_script("""
        const done = arguments[0];
        const seen = [];
        new PerformanceObserver(l => { l.getEntries().forEach(e => seen.push(e.renderTime || e.loadTime));
            if (seen.length >= 2) done(seen); }).observe({type: 'element', buffered: true});"""))
    return max(times)


def key_turns(b):
    """A key (through the browser's input, as a person's) to the frame that shows the next spread, ms."""
    d = b.driver
    d.execute_cdp_cmd("Network.emulateNetworkConditions", UNTHROTTLED)
    d.get(book + "?pace=0#p=-1")
    b.wait_at(0)
    times = []
    at = 0
    for step in range(20):
        forward = step < 10
        target = at + 2 if forward else at - 2
        # The neighbours are loaded: wait until the spread to come is decoded ahead.
        b.wait("the neighbours", lambda: b.js(
            "return [...document.querySelectorAll('.ahead .page img')].filter(i => i.complete && i.naturalWidth)"
            ".length >= arguments[0];", 2 if at > 0 else 2))
        b.js("""
            window.ybTurn = null;
            addEventListener('keydown', e => { window.ybKey = e.timeStamp; }, {once: true, capture: true});
            const stage = document.querySelector('.stage');
            new MutationObserver((m, o) => {
                if (stage.dataset.at === String(arguments[0]) && stage.dataset.state === 'idle') {
                    o.disconnect();
                    // The frame that holds the change, and the moment after it was drawn.
                    requestAnimationFrame(() => setTimeout(() => { window.ybTurn = performance.now() - window.ybKey; }));
                }
            }).observe(stage, {attributes: true});""", target)
        key = "ArrowRight" if forward else "ArrowLeft"
        code = 39 if forward else 37
        for kind in ("keyDown", "keyUp"):
            d.execute_cdp_cmd("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": key,
                                                          "windowsVirtualKeyCode": code})
        times.append(b.wait("the turn", lambda: b.js("return window.ybTurn;")))
        at = target
    return times


def main():
    b = Browser(1280, 800)
    try:
        reader_ms, alone_ms, ratio, bare_ms = {}, {}, {}, {}
        for name, network in (("loopback", UNTHROTTLED), ("mobile network", THROTTLED)):
            reader_ms[name], alone_ms[name], ratio[name], bare_ms[name] = [], [], [], []
            for _ in range(runs):
                shown, urls, resources, nav = first_spread(b, network)
                alone = fetch_alone(b, urls, network)
                reader_ms[name].append(shown)
                alone_ms[name].append(alone)
                ratio[name].append(shown / alone)
                bare_ms[name].append(bare_page(b, urls, network))
        first_bytes = nav + sum(size for _, size, _ in resources)
        pictures = [u.rsplit("/", 1)[-1] for u in urls]
        turns = key_turns(b)
    finally:
        b.close()

    small = 0
    with open(os.environ["YB_SMALL_INFO"]) as f:
        for line in f.read().splitlines()[1:3]:
            small += int(line.split()[3])
    reader_dir = os.path.join(os.environ["YB_HTTP_ROOT"], "yearbooks", "reader")
    folder = os.path.join(reader_dir, os.listdir(reader_dir)[0])
    own = {n: open(os.path.join(folder, n), "rb").read() for n in os.listdir(folder) if n.endswith((".js", ".css"))}
    raw = sum(len(v) for v in own.values())
    packed = sum(len(gzip.compress(v, 9)) for v in own.values())

    print(f"web reader, sample yearbook (24 pages), Chromium headless 1280 x 800, {runs} runs each")
    print(f"  yb publish of the sample: {os.environ.get('YB_PUBLISH_SECONDS', '?')} s")
    book_dir = os.path.join(os.environ["YB_HTTP_ROOT"], "yearbooks", "sample")
    folder = os.path.join(book_dir, [n for n in os.listdir(book_dir) if n.startswith("web-")][0])
    by_kind = {}
    for n in os.listdir(folder):
        stem, ext = n.rsplit(".", 1)
        kind = (stem.split("-")[1] if "-" in stem else "full") + " " + ext
        by_kind.setdefault(kind, []).append(os.path.getsize(os.path.join(folder, n)))
    print("  page pictures, bytes a page (mean, min-max): " + "; ".join(
        f"{k} {statistics.mean(v):.0f} ({min(v)}-{max(v)}, {len(v)} pages)" for k, v in sorted(by_kind.items())))
    for name in reader_ms:
        print(f"  first spread painted, {name}: {spread(reader_ms[name], ' ms')}; the two pictures alone "
              f"{spread(alone_ms[name], ' ms')}; ratio {spread(ratio[name], 'x', 2)} (goal <= 1.3x)")
        print(f"    a bare page of the two pictures, navigation to painted: {spread(bare_ms[name], ' ms')}; "
              f"the reader against it {spread([r / p for r, p in zip(reader_ms[name], bare_ms[name])], 'x', 2)}")
    print(f"    pictures chosen: {', '.join(pictures)}")
    if os.environ.get("YB_BENCH_DEBUG"):
        for name, size, _ in resources:
            print(f"    {size:8d} {name}")
    print(f"  key to the next spread painted (pace 0, neighbours loaded), 20 turns: {spread(turns, ' ms')} "
          f"(goal <= 16.7 ms, one frame at 60 Hz)")
    print(f"  first screen: {first_bytes} bytes over the wire (page, reader, data, pictures) against "
          f"{small} bytes of the small package's first two pages: {first_bytes / small:.2f}x")
    print(f"  the reader's JavaScript and CSS: {raw} bytes, {packed} bytes gzip -9 ({len(own)} files; goal <= 40 KB)")


main()
