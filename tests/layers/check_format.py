#!/usr/bin/env python3
"""Fails when a C++ file of the tree strays from the layout of .clang-format.

Usage: check_format.py SOURCE_DIR [CLANG_FORMAT]
Checks every .h, .hpp, .cpp and .c file of src/, sim/, tests/, bench/ and fuzz/ with
`clang-format --dry-run --Werror`; `clang-format -i FILE` puts a file right.
"""

import shutil
import subprocess
import sys
from pathlib import Path

SOURCES = (".h", ".hpp", ".cpp", ".c")


def main() -> int:
    root = Path(sys.argv[1])
    tool = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else shutil.which("clang-format")
    if not tool:
        print("clang-format is not installed (Debian: apt install clang-format)", file=sys.stderr)
        return 1
    files = sorted(str(p) for top in ("src", "sim", "tests", "bench", "fuzz")
                   for p in (root / top).rglob("*") if p.suffix in SOURCES)
    result = subprocess.run([tool, "--dry-run", "--Werror", f"--style=file", *files],
                            cwd=root, capture_output=True, text=True)
    strays = sorted({line.split(":")[0] for line in result.stderr.splitlines()
                     if "-Wclang-format-violations" in line})
    for path in strays:
        print(f"{path}: not laid out as .clang-format says (clang-format -i {path})",
              file=sys.stderr)
    if result.returncode != 0 and not strays:
        print(result.stderr, file=sys.stderr)
    print(f"{len(files)} files, {len(strays)} not formatted")
    return 1 if result.returncode != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
