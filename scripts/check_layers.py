#!/usr/bin/env python3
"""Fails when an include runs against the layers (docs/architecture.md).

Every include of every file under src/ and platform/ is resolved to the file it
names, quoted or angle-bracketed, as a compiler would find it (beside the file,
then on the part's include path), and failing that on any include path of the
project, so that a name the part's own path misses still counts. A name that
resolves to no file of the project is a system or library header. The file it
resolves to must lie where the including part may look.

    check_layers.py [TOP]     TOP: the tree to check, this one by default
"""
import os
import pathlib
import re
import sys

top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()

directive = re.compile(r'^\s*#\s*include(?:_next)?\b(.*)$', re.M)
target = re.compile(r'\s*(?:"([^"]+)"|<([^>]+)>)')

# The multimedia layer's folders, lowest first: each may include its own and lower ones.
mci_order = ["include", "core", "log", "input", "audio/output", "audio", "midi", "video", "devices"]

MCI = "platform/mci"
MCI_FACE = "platform/mci/include"
CONTROLS = "platform/controls"
CONTROLS_FACE = "platform/controls/include"
DESKTOP = "platform/desktop"
SANDBOX = "platform/sandbox"
SRC = "src"

# Each part: its include path (as its CMake targets give it), and the folders
# and files it may include (the layer's own folders are judged by mci_order).
parts = {
    MCI: ([MCI, MCI_FACE], None),
    CONTROLS: ([CONTROLS_FACE, CONTROLS, MCI_FACE], [CONTROLS, MCI_FACE]),
    DESKTOP: ([DESKTOP, CONTROLS_FACE, MCI_FACE], [DESKTOP, CONTROLS_FACE, MCI_FACE + "/mci.h"]),
    SANDBOX: ([SANDBOX], [SANDBOX]),
    SRC: ([SRC, CONTROLS_FACE, MCI_FACE, DESKTOP, SANDBOX], [SRC, CONTROLS_FACE, MCI_FACE + "/mci.h", DESKTOP, SANDBOX]),
}
# Every folder some target of the project puts on an include path, and the top.
every_path = [MCI, MCI_FACE, CONTROLS, CONTROLS_FACE, DESKTOP, SANDBOX, SRC, "tests", "tests/fuzz", "."]


def inside(path: str, folder: str) -> bool:
    return path == folder or path.startswith(folder + "/")


def resolve(source: pathlib.Path, name: str, quoted: bool, search: list[str]):
    """The project file `name` means in `source`, as a path from the top; None if none."""
    bases = ([source.parent] if quoted else []) + [top / d for d in search + every_path]
    for base in bases:
        candidate = pathlib.Path(os.path.normpath(base / name))
        if candidate.is_file():
            real = candidate.resolve()
            try:
                return real.relative_to(top).as_posix()
            except ValueError:
                return None  # outside the tree: not the project's
    return None


def mci_folder(path: str) -> str:
    """The folder of the layer that `path` (of the layer) lies in."""
    return path[len(MCI) + 1:].rpartition("/")[0]


def mci_fault(here: str, there: str):
    if not inside(there, MCI):
        return "reaches out of the layer"
    folder, to = mci_folder(here), mci_folder(there)
    if to not in mci_order:
        return "reaches a folder outside the layer's order"
    if mci_order.index(to) > mci_order.index(folder):
        return f"reaches {to}/, above {folder}/"
    return None


def may_include(part: str, here: str, there: str):
    """Why `here` (of `part`) may not include `there`; None if it may."""
    allowed = parts[part][1]
    if allowed is None:
        return mci_fault(here, there)
    if any(inside(there, folder) for folder in allowed):
        return None
    return "past what it may see"


def text_of(path: pathlib.Path):
    data = path.read_bytes()
    return None if b"\0" in data else data.decode("utf-8", "replace")


faults = []
for part, (search, _) in parts.items():
    for path in sorted(p for p in (top / part).rglob("*") if p.is_file()):
        here = path.relative_to(top).as_posix()
        text = text_of(path)
        if text is None or path.name == "CMakeLists.txt":
            continue
        if part == MCI and mci_folder(here) not in mci_order:
            faults.append(f"{here}: not in a folder of the layer's order")
            continue
        for rest in directive.findall(text):
            found = target.match(rest)
            if not found:
                faults.append(f"{here}: an include the check cannot read: {rest.strip()}")
                continue
            name = found.group(1) or found.group(2)
            there = resolve(path, name, found.group(1) is not None, search)
            if there is not None and (fault := may_include(part, here, there)):
                faults.append(f"{here}: includes {name} ({there}), {fault}")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
