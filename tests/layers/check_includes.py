#!/usr/bin/env python3
"""Fails when a source file includes a layer above its own, the session a window header, the
program a header of a library it loads at run time other than that library's entry header, or
when an include of the program's own headers does not name the layer it comes from.

Usage: check_includes.py SOURCE_DIR
Each folder of SOURCE_DIR/src is a layer. Every quoted include of a header of src/ is written as
"layer/name.h" (from src/), in src/ and in everything built on it (sim/, tests/, bench/, fuzz/),
so a line shows which layer it reaches into.
"""

import re
import sys
from pathlib import Path

# Who may include whom: each layer and the layers below it that it may use.
CORE = {"base", "survey", "archive", "geometry", "presentation", "port", "link", "cave"}
ALLOWED = {
    "base": set(),
    "survey": {"base"},
    "archive": {"base", "survey"},
    "geometry": {"base", "survey"},
    "presentation": {"base", "survey", "geometry"},
    "port": {"base"},
    "link": {"base"},
    "cave": {"base", "survey", "archive", "geometry", "presentation"},
    "session": CORE,
    "cli": CORE | {"session"},
    "window": CORE | {"session", "cli"},
    "app": CORE | {"session", "cli", "window"},
}
# The session knows Qt Core (and Qt Concurrent) only.
WINDOW_ONLY = re.compile(r"<(QtGui|QtQml|QtQuick|QtWidgets|QtSvg)/|<Q(Color|Image|Painter|Pixmap|"
                         r"Icon|Font\w*|GuiApplication|Application|Widget|Qml\w*|Quick\w*|Svg\w*)>")
# The window and the workbook writer are libraries the program loads at run time: outside their
# own layer, only their entry headers may be included.
LOADED_AT_RUN_TIME = {
    "window": {"window/windowentry.h"},
    "presentation/excelexport.h": set(),
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".c")


def loaded_at_run_time(name: str, layer: str) -> bool:
    if layer in LOADED_AT_RUN_TIME:
        return name not in LOADED_AT_RUN_TIME[layer]
    return name in LOADED_AT_RUN_TIME


def main() -> int:
    root = Path(sys.argv[1])
    src = root / "src"
    headers = {}  # bare file name -> "layer/name.h"
    for layer in ALLOWED:
        for path in (src / layer).rglob("*"):
            if path.suffix in SOURCES:
                headers.setdefault(path.name, path.relative_to(src).as_posix())
    problems = []
    files = 0
    for top in ("src", "sim", "tests", "bench", "fuzz"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCES:
                continue
            files += 1
            parts = path.relative_to(root).parts
            layer = parts[1] if top == "src" and len(parts) > 2 else None
            text = path.read_text(encoding="utf-8", errors="replace")
            for kind, name in INCLUDE.findall(text):
                if kind == "<":
                    if layer == "session" and WINDOW_ONLY.search(f"<{name}>"):
                        problems.append(f"{path}: the session includes <{name}>")
                    continue
                if "/" not in name and name in headers:
                    problems.append(f"{path}: includes \"{name}\" without its layer: "
                                    f"\"{headers[name]}\"")
                    continue
                other = name.split("/")[0]
                if other not in ALLOWED or not (src / name).is_file():
                    continue
                if layer is None or other == layer:
                    continue
                if other not in ALLOWED[layer]:
                    problems.append(f"{path}: {layer} includes {name} of {other}")
                elif loaded_at_run_time(name, other):
                    problems.append(f"{path}: {layer} includes {name}, which is loaded at run time")
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{files} files, {len(headers)} of them in {len(ALLOWED)} layers, "
          f"{len(problems)} wrong includes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
