#!/usr/bin/env python3
"""Checks the Flatpak manifest as far as can be done without flatpak-builder and its runtimes: it
parses, names the application id the desktop files carry, starts the program the desktop entry
starts, and asks for no more of the host than the viewer uses (no file system, X11 only as the
fallback). Argument: the source folder. Exits 77 (skipped) without PyYAML."""
import configparser
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

try:
    import yaml
except ImportError:
    print("flatpak_manifest: python3-yaml is missing; skipped")
    sys.exit(77)

src = pathlib.Path(sys.argv[1])
failures = []
manifests = sorted((src / "packaging/flatpak").glob("*.yml"))
if len(manifests) != 1:
    sys.exit(f"FAIL: one manifest expected in packaging/flatpak, found {[m.name for m in manifests]}")
manifest = manifests[0]
data = yaml.safe_load(manifest.read_text())
app_id = data.get("id", "")


def check(ok, message):
    if not ok:
        failures.append(message)


check(manifest.name == f"{app_id}.yml", f"the manifest {manifest.name} is not named by its id {app_id}")
check(re.fullmatch(r"[a-z][a-z0-9_]*(\.[a-z][a-z0-9_]*){2,}", app_id) is not None,
      f"'{app_id}' is not a lower-case reverse-DNS id")
check(data.get("runtime") == "org.kde.Platform" and data.get("sdk") == "org.kde.Sdk",
      "Qt does not come from the KDE runtime")

desktop_dir = src / "scripts/desktop"
entry = configparser.ConfigParser(interpolation=None)
entry.optionxform = str
entry.read(desktop_dir / f"{app_id}.desktop")
if entry.has_section("Desktop Entry"):
    section = entry["Desktop Entry"]
    check(section.get("Exec", "").split()[0] == data.get("command"),
          f"the manifest starts {data.get('command')}, the desktop entry {section.get('Exec')}")
    check(section.get("Icon") == app_id, f"the desktop entry's icon {section.get('Icon')} is not {app_id}")
else:
    failures.append(f"no desktop entry {app_id}.desktop")
try:
    info = ET.parse(desktop_dir / f"{app_id}.metainfo.xml").getroot()
    check(info.findtext("id") == app_id, f"the metainfo's id is {info.findtext('id')}")
    check(info.findtext("launchable") == f"{app_id}.desktop", f"the metainfo launches {info.findtext('launchable')}")
except (OSError, ET.ParseError) as error:
    failures.append(f"the metainfo: {error}")
check((desktop_dir / f"{app_id}.xml").is_file(), f"the MIME type's file is not named {app_id}.xml")

args = data.get("finish-args", [])
for wanted in ("--share=network", "--socket=cups", "--socket=wayland", "--socket=fallback-x11", "--share=ipc"):
    check(wanted in args, f"finish-args lack {wanted}")
for arg in args:
    check(not arg.startswith(("--filesystem", "--socket=x11", "--device=all", "--talk-name=org.freedesktop.Flatpak")),
          f"finish-args ask for {arg}")

for failure in failures:
    print("FAIL:", failure)
if not failures:
    print(f"{manifest.name}: the ids agree and the sandbox asks only for what the viewer uses")
sys.exit(1 if failures else 0)
