#!/usr/bin/env python3
"""Fails when an include runs against the layers: a folder of the multimedia
layer reaching one above it, the controls reaching the desktop's services, or
the desktop's services reaching past the controls' face."""
import pathlib
import re
import sys

top = pathlib.Path(__file__).resolve().parent.parent
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# The multimedia layer's folders, lowest first: each may include its own and lower ones.
mci_order = ["include", "core", "log", "input", "audio/output", "audio", "midi", "video", "devices"]


def folder_of(path: pathlib.Path, root: pathlib.Path) -> str:
    parts = path.relative_to(root).parent.as_posix()
    return parts if parts != "." else ""


def sources(root: pathlib.Path):
    return sorted(p for p in root.rglob("*") if p.suffix in {".h", ".cpp", ".def"})


faults = []
mci = top / "platform/mci"
for path in sources(mci):
    here = folder_of(path, mci)
    if here not in mci_order:
        faults.append(f"{path.relative_to(top)}: not in a folder of the layer's order")
        continue
    for name in include.findall(path.read_text()):
        there = name.rsplit("/", 1)[0] if "/" in name else "include"
        if there not in mci_order:
            faults.append(f"{path.relative_to(top)}: includes {name}, of no folder of the layer")
        elif mci_order.index(there) > mci_order.index(here):
            faults.append(f"{path.relative_to(top)}: includes {name}, from {there}/ above {here}/")

desktop = top / "platform/desktop"
desktop_headers = {p.name for p in desktop.glob("*.h")}
controls = top / "platform/controls"
face = {p.name for p in (controls / "include").glob("*.h")} | {"mci.h"}
for path in sources(controls):
    for name in include.findall(path.read_text()):
        if name in desktop_headers:
            faults.append(f"{path.relative_to(top)}: includes {name} of the desktop's services")
for path in sources(desktop):
    for name in include.findall(path.read_text()):
        if name not in desktop_headers and name not in face and not name.endswith(".moc"):
            faults.append(f"{path.relative_to(top)}: includes {name}, past the controls' face")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
