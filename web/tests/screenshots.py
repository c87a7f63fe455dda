"""Takes the web reader's screenshots (scripts/web-screenshots.sh): the open book, the overview, a search
and a phone, into $YB_SHOTS."""

import os
import sys

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402

base = f"http://127.0.0.1:{os.environ['YB_HTTP_PORT']}/yearbooks"
out = os.environ["YB_SHOTS"]

desk = Browser(1280, 800)
try:
    desk.driver.get(f"{base}/sample/#p=1")
    desk.wait_at(2)
    desk.driver.save_screenshot(os.path.join(out, "web-spread.png"))
    desk.driver.find_element(By.TAG_NAME, "body").send_keys("g")
    desk.wait("thumbnails", lambda: desk.js("return [...document.querySelectorAll('.tile img')].slice(0, 12)"
                                            ".every(i => i.complete && i.naturalWidth > 0);"))
    desk.driver.save_screenshot(os.path.join(out, "web-overview.png"))
    desk.driver.get(f"{base}/names/#p=-1")
    desk.wait_at(0)
    desk.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.CONTROL, "f")
    box = desk.wait("the box", lambda: desk.js("return document.querySelector('.search input');"))
    box.send_keys("class")
    desk.wait("hits", lambda: desk.js("return document.querySelectorAll('.hits button').length > 0;"))
    desk.driver.save_screenshot(os.path.join(out, "web-search-list.png"))
    box.clear()
    box.send_keys("lüden")
    desk.wait("a hit", lambda: desk.js("return document.querySelectorAll('.hits button').length === 1;"))
    box.send_keys(Keys.ENTER)
    desk.wait_at(4)
    desk.wait("marks", lambda: desk.js("return document.querySelectorAll('.mark').length > 0;"))
    desk.driver.save_screenshot(os.path.join(out, "web-search.png"))
finally:
    desk.close()

phone = Browser(390, 844)
try:
    phone.driver.get(f"{base}/sample/#p=1")
    phone.wait_at(2)
    phone.driver.save_screenshot(os.path.join(out, "web-phone.png"))
finally:
    phone.close()
print(f"screenshots in {out}")
