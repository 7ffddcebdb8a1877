"""What the fault runs share: door directories for the PCBOARD.SYS kind, and the
checks that a BBS file, the score log and the scoreboard are whole."""

import json
import os
import re
import struct
import subprocess
import sys

from .files import DoorDir, split_crlf
from .paths import ROOT

EXAMPLES = os.path.join(ROOT, "examples", "pcboard")

# The fields of the PCBOARD.SYS record the door writes back on a return to the BBS:
# flags and after-call mark, graphics, chat status, minutes used, K allowed,
# language, minutes left. Every other byte must come back as it was.
PCBOARD_WRITTEN = set(range(0, 9)) | {11, 12, 54, 55, 63, 64} | set(range(80, 84)) | {109, 110}

SCOREBOARD_BANNER = b"************************TUMBLER SCORES***************************"


def pcboard_door(size, password=b"SECRET"):
    """A door directory whose PCBOARD.SYS is `size` bytes: the example caller's record,
    its minutes-used field set to a value the door never writes (so a rewritten
    record always differs from the old one), then a tail of every byte value.
    Returns (DoorDir, configuration path, the PCBOARD.SYS bytes)."""
    door = DoorDir()
    with open(os.path.join(EXAMPLES, "PCBOARD.SYS"), "rb") as f:
        record = bytearray(f.read(128))
    record[54:56] = struct.pack("<h", 0x7FFF)
    record[40:52] = password.ljust(12)[:12]
    tail = bytes(range(256)) * (max(0, size - 128) // 256 + 1)
    data = bytes(record) + tail[:max(0, size - 128)]
    door.write("PCBOARD.SYS", data)
    with open(os.path.join(EXAMPLES, "PCBOARD.DAT"), "rb") as f:
        door.write("PCBOARD.DAT", f.read().replace(b"examples/pcboard/", b""))
    with open(os.path.join(EXAMPLES, "USERS"), "rb") as f:
        door.write("USERS", f.read())
    cfg = door.write_config(door.file("PCBOARD.SYS"))
    return door, cfg, data


def door_sys_state(old, now):
    """'old', 'new' (the 52 lines written back) or why `now` is neither."""
    if now is None:
        return "missing"
    if now == old:
        return "old"
    try:
        lines = split_crlf(now)
    except AssertionError as e:
        return str(e)
    want = split_crlf(old)
    want[16] = "12-20-93"
    if len(lines) != 52 or lines[:18] + lines[19:] != want[:18] + want[19:]:
        return "not the lines written back: %r" % now[:60]
    return "new"


def pcboard_state(old, now):
    """'old', 'new' (a whole write-back of `old`) or a reason why `now` is neither."""
    if now is None:
        return "missing"
    if now == old:
        return "old"
    if len(now) != len(old):
        return "length %d, not %d" % (len(now), len(old))
    if now[128:] != old[128:]:
        return "bytes after the record changed"
    changed = {i for i in range(128) if now[i] != old[i]}
    if not changed <= PCBOARD_WRITTEN:
        return "record bytes %s changed" % sorted(changed - PCBOARD_WRITTEN)
    if 54 not in changed and 55 not in changed:
        return "record changed but minutes used not written"
    return "new"


def run_fault_script(name, *args):
    """Runs tests/faults/`name` with `args`, as a sysop would; returns its figures (the
    JSON of its last line) and all it printed."""
    r = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "faults", name), "--json"]
                       + [str(a) for a in args], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=1500)
    out = r.stdout.decode("utf-8", "replace")
    try:
        figures = json.loads(out.rstrip("\n").rsplit("\n", 1)[-1])
    except ValueError:
        raise AssertionError("%s printed no figures (exit %d):\n%s" % (name, r.returncode, out))
    return figures, out


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def leftovers(path, keep):
    """Files in `path` other than those named in `keep` (temporary files left behind)."""
    return sorted(n for n in os.listdir(path) if n not in keep)


# --- the score log and the scoreboard ---------------------------------------------

_TOTAL = re.compile(rb" (\d+|\d(\.\d+)?E\+\d\d) ")
_DATE = re.compile(rb"\d\d-\d\d-\d{4}")


def score_records(log):
    """The records of a score log as (name, total text, date), each checked whole: CR LF
    line ends, three lines a record, a total and a date where they belong."""
    if log and not log.endswith(b"\r\n"):
        raise AssertionError("score log ends inside a line: %r" % log[-40:])
    lines = log.split(b"\r\n")[:-1] if log else []
    if len(lines) % 3:
        raise AssertionError("score log of %d lines holds a partial record" % len(lines))
    records = []
    for k in range(0, len(lines), 3):
        name, total, date = lines[k:k + 3]
        for line in (name, total, date):
            if b"\r" in line or b"\n" in line:
                raise AssertionError("stray line end in record %d: %r" % (k // 3 + 1, line))
        if not _TOTAL.fullmatch(total) or not _DATE.fullmatch(date):
            raise AssertionError("record %d is not whole: %r" % (k // 3 + 1, lines[k:k + 3]))
        records.append((name, total[1:-1], date))
    return records


def _value(total_text):
    return float(total_text)


def expected_scoreboard(records):
    """The scoreboard the log's records call for: banner, then each named player's
    last record, highest total first, ties in the order of those last records."""
    last = {}
    for k, (name, total, date) in enumerate(records):
        name = name.lstrip(b" ")
        if name:
            last[name] = (k, total, date)
    rows = sorted(last.items(), key=lambda item: (-_value(item[1][1]), item[1][0]))
    out = [SCOREBOARD_BANNER]
    for name, (_, total, date) in rows:
        out.append(name.ljust(20, b".") + (b" " + total).ljust(20, b".") + date)
    return b"".join(l + b"\r\n" for l in out)


def scoreboard_whole(board):
    """None when `board` is a whole scoreboard (banner, then whole entry lines), else
    what is wrong with it."""
    if not board.startswith(SCOREBOARD_BANNER + b"\r\n"):
        return "no banner: %r" % board[:80]
    if not board.endswith(b"\r\n"):
        return "ends inside a line: %r" % board[-60:]
    for line in board.split(b"\r\n")[1:-1]:
        if not re.fullmatch(rb".{20,}?\.* (\d+|\d(\.\d+)?E\+\d\d)\.*\d\d-\d\d-\d{4}", line):
            return "broken entry line: %r" % line
    return None
