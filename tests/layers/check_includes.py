#!/usr/bin/env python3
"""Fails when a source file includes a layer above its own, the session a window header, or
the program a header of a library it loads at run time other than that library's entry header.

Usage: check_includes.py SRC_DIR
Each folder of SRC_DIR is a layer; a quoted include is found by its file name among the layers.
"""

import re
import sys
from pathlib import Path

# Who may include whom: each layer and the layers below it that it may use.
ALLOWED = {
    "base": set(),
    "survey": {"base"},
    "port": {"base"},
    "link": {"base"},
    "presentation": {"base", "survey"},
    "cave": {"base", "survey", "presentation"},
    "session": {"base", "survey", "port", "link", "presentation", "cave"},
    "cli": {"session", "base", "survey", "port", "link", "presentation", "cave"},
    "window": {"cli", "session", "base", "survey", "port", "link", "presentation", "cave"},
    "app": {"window", "cli", "session", "base", "survey", "port", "link", "presentation", "cave"},
}
# The session knows Qt Core (and Qt Concurrent) only.
WINDOW_ONLY = re.compile(r"<(QtGui|QtQml|QtQuick|QtWidgets|QtSvg)/|<Q(Color|Image|Painter|Pixmap|"
                         r"Icon|Font\w*|GuiApplication|Application|Widget|Qml\w*|Quick\w*|Svg\w*)>")
# The window and the workbook writer are libraries the program loads at run time: outside their
# own layer, only their entry headers may be included.
LOADED_AT_RUN_TIME = {
    "window": {"windowentry.h"},
    "excelexport.h": set(),
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def loaded_at_run_time(name: str, layer: str) -> bool:
    if layer in LOADED_AT_RUN_TIME:
        return name not in LOADED_AT_RUN_TIME[layer]
    return name in LOADED_AT_RUN_TIME


def main() -> int:
    src = Path(sys.argv[1])
    owner = {}
    for layer in ALLOWED:
        for path in (src / layer).rglob("*"):
            if path.suffix in (".h", ".hpp", ".cpp"):
                owner.setdefault(path.name, layer)
    problems = []
    for layer, allowed in ALLOWED.items():
        for path in sorted((src / layer).rglob("*")):
            if path.suffix not in (".h", ".hpp", ".cpp"):
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for kind, name in INCLUDE.findall(text):
                if kind == "<":
                    if layer == "session" and WINDOW_ONLY.search(f"<{name}>"):
                        problems.append(f"{path}: the session includes <{name}>")
                    continue
                other = owner.get(Path(name).name)
                if other and other != layer and other not in allowed:
                    problems.append(f"{path}: {layer} includes {name} of {other}")
                elif other and other != layer and loaded_at_run_time(Path(name).name, other):
                    problems.append(f"{path}: {layer} includes {name}, which is loaded at run time")
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{len(owner)} files in {len(ALLOWED)} layers, {len(problems)} wrong includes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
