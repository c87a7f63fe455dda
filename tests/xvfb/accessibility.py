# Reads the viewer's accessibility tree over AT-SPI and checks what a screen reader is offered:
# the bar's commands as push buttons with their names, focusable; the page images described as
# "Page N of M"; no hidden button. Exits 1 with the tree when something is missing.
import sys
import time

import pyatspi


def find_app(name):
    for _ in range(100):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    return None


def nodes(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from nodes(child)


app = find_app("Yearbook viewer")
if app is None:
    print("the viewer never appeared on the accessibility bus")
    sys.exit(1)
def look(app):
    seen = []
    for n in nodes(app):
        state = n.getState()
        seen.append((n.getRoleName(), n.name, n.description, state.contains(pyatspi.STATE_FOCUSABLE)))
    problems = []
    for command in ["Previous spread", "Next spread", "Zoom", "Print", "E-mail", "Close"]:
        if not any(role == "push button" and name == command and focusable for role, name, _, focusable in seen):
            problems.append(f"no focusable button named {command!r}")
    for description in ["Page -1 of 24", "Page 0 of 24"]:
        if not any(d == description for _, _, d, _ in seen):
            problems.append(f"no page described as {description!r}")
    if any(role == "push button" and name == "Cancel" for role, name, _, _ in seen):
        problems.append("the hidden Escape button is offered")
    if not any(role == "combo box" and name == "Page" and "Go to a page" in d for role, name, d, _ in seen):
        problems.append("no page list named 'Page'")
    return seen, problems


# The pages are described once the first spread has come, which a busy machine may take a while for.
for _ in range(100):
    seen, problems = look(app)
    if not problems:
        break
    time.sleep(0.1)
if problems:
    for p in problems:
        print("FAIL:", p)
    for s in seen:
        print("   ", s)
    sys.exit(1)
print("the accessibility tree offers the six commands as buttons, the page list and the pages' descriptions")
