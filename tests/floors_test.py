#!/usr/bin/env python3
"""The floors of the tree: a folder includes only from the floors below it (or itself), names the folder
of every header it includes, and only the user interface includes the forms' generated headers.
Prints every include that goes the wrong way and every folder cycle; exits 1 if there is one."""
import os
import re
import sys

# From the bottom. Folders on one floor may not include each other either.
FLOORS = [
    ['core'],
    ['package'],
    ['book'],
    ['online'],
    ['search'],
    ['output'],
    ['maker'],  # beside the viewer: the makers' tools build on the libraries, never on a window
    ['ui/widgets'],
    ['ui/zoom', 'ui/packaging'],
    ['ui/window'],
    ['app'],
    ['tools'],
]
RANK = {folder: n for n, floor in enumerate(FLOORS) for folder in floor}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    for folder in sorted(RANK, key=len, reverse=True):
        if path == folder or path.startswith(folder + '/'):
            return folder
    return None


def main(root):
    problems = []
    edges = {}
    for folder in RANK:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            problems.append(f'{folder}: the folder is missing')
            continue
        for name in sorted(os.listdir(top)):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = f'{folder}/{name}'
            with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                if included.endswith('.moc'):
                    continue
                if os.path.basename(included).startswith('ui_'):
                    if not folder.startswith('ui/'):
                        problems.append(f'{path}: includes the form header {included} below the user interface')
                    continue
                if '/' not in included:
                    problems.append(f'{path}: "{included}" does not name its folder')
                    continue
                target = folder_of(included)
                if target is None:
                    problems.append(f'{path}: "{included}" is in no floor')
                    continue
                if target == folder:
                    continue
                edges.setdefault(folder, set()).add(target)
                if RANK[target] >= RANK[folder]:
                    problems.append(f'{path}: includes {included}, from {target}, which is not below {folder}')
    # Folder cycles (a wrong direction already shows above; this names the circle).
    state = {}

    def walk(node, trail):
        state[node] = 'open'
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 'open':
                problems.append('folder cycle: ' + ' -> '.join(trail[trail.index(nxt):] + [nxt]))
            elif nxt not in state:
                walk(nxt, trail + [nxt])
        state[node] = 'done'

    for node in sorted(edges):
        if node not in state:
            walk(node, [node])
    for p in problems:
        print(p)
    print(f'{len(problems)} problem(s) in the floors')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')))
