#!/usr/bin/env python3
"""Downloads a survey with korbi-link over the real libserialport and a pseudo-terminal.

korbi-sim-pty serves the simulated instrument, holding a survey transfer full of the bytes 0x11
and 0x13 (XON and XOFF), on a pty; korbi-link runs `download --port PTY --dmp FILE` with the real
libserialport and the test shim preloaded; the saved .dmp must equal the instrument's survey byte
for byte. Then the same download against an instrument that sends no end marker, and one that
vanishes mid-transfer: each must fail, say why, and leave an existing .dmp as it was.

Usage: download_over_pty.py KORBI_LINK [--sim-pty PATH] [--shim PATH] [--library PATH]
                            [--fixture FILE]
Only the korbi-link path is needed when the other programs sit in the same build tree.
Also: download_over_pty.py --write-fixture FILE  (writes the XON/XOFF survey as .dmp text)
"""

import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
XON, XOFF = 0x11, 0x13


def xonxoff_transfer() -> bytes:
    """Three sections whose headers and shots are made of XON and XOFF wherever a field allows."""
    out = bytearray()
    names = [b"X11", b"X13", b"XON"]
    for index, name in enumerate(names):
        out += bytes([XON, XOFF, XON])  # filler before the start byte is skipped
        # start byte, year 2019 (0x13), March, day 17 (0x11), 19:17 (0x13, 0x11)
        out += bytes([2, XOFF, 3, XON, XOFF, XON]) + name + bytes([index % 2])
        for shot in range(10 + index * 3):
            kind = 2 if shot % 4 else (shot // 4) % 2  # STD, with CSA and CSB between
            field_bytes = [XON if (shot * 7 + bit) % 3 == 0 else XOFF for bit in range(14)]
            out += bytes([kind] + field_bytes + [XOFF])
        out += bytes([3] + [XON, XOFF] * 7 + [XON])  # the closing EOC shot
    return bytes(out)


def dmp_text(data: bytes) -> str:
    return "".join(f"{b if b < 128 else b - 256};" for b in data)


def parse_dmp(text: str) -> bytes:
    return bytes(int(entry) & 0xFF for entry in text.split(";")[:-1])


def main() -> int:
    if len(sys.argv) == 3 and sys.argv[1] == "--write-fixture":
        Path(sys.argv[2]).write_text(dmp_text(xonxoff_transfer()))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("korbi_link", type=Path)
    parser.add_argument("--sim-pty", type=Path)
    parser.add_argument("--shim", type=Path)
    parser.add_argument("--library", default="/usr/lib/x86_64-linux-gnu/libserialport.so.0")
    parser.add_argument("--fixture", type=Path, default=HERE / "data" / "xonxoff.dmp")
    args = parser.parse_args()
    build = args.korbi_link.resolve().parent.parent.parent  # BUILD/src/app/korbi-link
    sim_pty = args.sim_pty or build / "sim" / "korbi-sim-pty"
    shim = args.shim or build / "sim" / "libkorbi-serialport-pty-shim.so"
    for path in (args.korbi_link, sim_pty, shim, Path(args.library), args.fixture):
        if not path.exists():
            print(f"missing: {path}", file=sys.stderr)
            return 1

    args.sim_pty_path, args.shim_path = sim_pty, shim
    expected_text = args.fixture.read_text()
    if XON not in parse_dmp(expected_text) or XOFF not in parse_dmp(expected_text):
        print("the fixture holds no XON or XOFF byte", file=sys.stderr)
        return 1

    failures = 0
    for label, faults, good in (("intact", {}, True),
                                ("no end marker", {"KORBI_SIM_NO_MARKER": "1"}, False),
                                ("vanished mid-transfer", {"KORBI_SIM_DISCONNECT_AFTER": "500"},
                                 False)):
        if not download_case(args, label, faults, good, expected_text):
            failures += 1
    return 1 if failures else 0


def download_case(args, label: str, faults: dict, good: bool, expected_text: str) -> bool:
    bridge = subprocess.Popen([str(args.sim_pty_path)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE,
                              env={**os.environ, "KORBI_SIM_DMP": str(args.fixture), **faults})
    pty = "?"
    try:
        pty = bridge.stdout.readline().decode().strip()
        if not pty.startswith("/dev/pts/"):
            print(f"{label}: korbi-sim-pty gave no terminal: {pty!r}", file=sys.stderr)
            return False
        with tempfile.TemporaryDirectory() as tmp:
            saved = Path(tmp) / "download.dmp"
            earlier = "2;23;5;"
            if not good:
                saved.write_text(earlier)
            # A sanitizer build would refuse a preloaded library ahead of its runtime.
            asan = os.environ.get("ASAN_OPTIONS", "")
            env = {**os.environ, "LIBSERIALPORT_PATH": args.library, "LD_PRELOAD": str(args.shim_path),
                   "QT_QPA_PLATFORM": "offscreen", "XDG_DATA_HOME": tmp,
                   "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}
            run = subprocess.run([str(args.korbi_link), "download", "--port", pty,
                                  "--dmp", str(saved)],
                                 env=env, capture_output=True, text=True, timeout=60)
            print(run.stdout, end="")
            print(run.stderr, end="", file=sys.stderr)
            if not good:
                # Nothing cut passes for the survey, and the earlier file stays.
                said = run.stderr.lower()
                if run.returncode == 0 or saved.read_text() != earlier or not (
                        "incomplete" in said or "port error" in said):
                    print(f"{label}: exit {run.returncode}, the earlier .dmp "
                          f"{'kept' if saved.read_text() == earlier else 'replaced'}",
                          file=sys.stderr)
                    return False
                print(f"{label}: refused as it should be")
                return True
            if run.returncode != 0:
                print(f"korbi-link exited with {run.returncode}", file=sys.stderr)
                return False
            if not saved.exists():
                print("korbi-link wrote no .dmp", file=sys.stderr)
                return False
            got = saved.read_text()
            if got != expected_text:
                got_bytes, want = parse_dmp(got), parse_dmp(expected_text)
                first = next((i for i, (a, b) in enumerate(zip(got_bytes, want)) if a != b),
                             min(len(got_bytes), len(want)))
                print(f"the saved .dmp differs: {len(got_bytes)} bytes instead of {len(want)}, "
                      f"first difference at byte {first}; XON {got_bytes.count(XON)} of "
                      f"{want.count(XON)}, XOFF {got_bytes.count(XOFF)} of {want.count(XOFF)}",
                      file=sys.stderr)
                return False
    finally:
        bridge.stdin.close()
        try:
            bridge.wait(timeout=10)
        except subprocess.TimeoutExpired:
            bridge.kill()
    print(f"download over {pty}: {len(parse_dmp(expected_text))} bytes intact")
    return True


if __name__ == "__main__":
    sys.exit(main())
