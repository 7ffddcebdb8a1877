"""Bad drop files of every kind through the real binary: empty, short, binary garbage,
lines of a megabyte, NUL bytes, no line ends, LF-only line ends. Each run must end in
a specified way: the menu on the caller's line (then 4 ends it), a failure in the
error log, the silent end of an empty PCBOARD.SYS speed, or a local run (nothing on
the line) that ends at once on SIGTERM. Never a crash, another exit code or a hang."""

import concurrent.futures
import os
import random
import re
import signal
import sys
import time
import unittest

import tumbler_test as e2e

EXAMPLES = os.path.join(e2e.ROOT, "examples")

# kind: (example folder, the drop file the configuration names, the file made bad)
KINDS = {
    "DOOR.SYS": ("doorsys", "DOOR.SYS", "DOOR.SYS"),
    "CALLINFO.BBS": ("callinfo", "CALLINFO.BBS", "CALLINFO.BBS"),
    "DORINFO1.DEF": ("dorinfo", "DORINFO1.DEF", "DORINFO1.DEF"),
    "SFDOORS.DAT": ("sfdoors", "SFDOORS.DAT", "SFDOORS.DAT"),
    "CHAIN.TXT": ("chain", "CHAIN.TXT", "CHAIN.TXT"),
    "GTUSER.BBS": ("gtuser", "GTUSER.BBS", "GTUSER.BBS"),
    "TRIBBS.SYS": ("tribbs", "TRIBBS.SYS", "TRIBBS.SYS"),
    "DOOR32.SYS": ("door32", "DOOR32.SYS", "DOOR32.SYS"),
    "USERINFO.DAT": ("userinfo", "USERINFO.DAT", "USERINFO.DAT"),
    "USERINFO.DAT's DOOR.SYS": ("userinfo", "USERINFO.DAT", "DOOR.SYS"),
    "PCBOARD.SYS": ("pcboard", "PCBOARD.SYS", "PCBOARD.SYS"),
    "PCBOARD.DAT": ("pcboard", "PCBOARD.SYS", "PCBOARD.DAT"),
    "PCBOARD user file": ("pcboard", "PCBOARD.SYS", "USERS"),
    "USERS.SYS": ("userssys", "USERS.SYS", "USERS.SYS"),
}

MEGABYTE = 1 << 20


def garbage(size, seed):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(size))


# variant: bytes of the bad file made from the good one
VARIANTS = {
    "empty": lambda good: b"",
    "short": lambda good: good[:len(good) // 3],
    "binary garbage": lambda good: garbage(8192, len(good)),
    "megabyte lines": lambda good: b"".join(l + b"x" * MEGABYTE + b"\r\n" for l in e2e.byte_lines(good)),
    "megabyte of garbage, no line end": lambda good: garbage(MEGABYTE, 7).replace(b"\n", b"n"),
    "NUL bytes": lambda good: b"".join(l[:2] + b"\0\0" + l[2:] + b"\r\n" for l in e2e.byte_lines(good)),
    "all NUL": lambda good: b"\0" * max(len(good), 512),
    "no line ends": lambda good: good.replace(b"\r", b"").replace(b"\n", b""),
    "LF-only line ends": lambda good: good.replace(b"\r\n", b"\n"),
}


def door_for(kind, variant):
    folder, configured, bad = KINDS[kind]
    src = os.path.join(EXAMPLES, folder)
    door = e2e.DoorDir()
    for name in os.listdir(src):
        if name == "door.cfg":
            continue
        with open(os.path.join(src, name), "rb") as f:
            data = f.read().replace(b"examples/%s/" % folder.encode(), b"")
        door.write(name, data)
    with open(os.path.join(src, "door.cfg"), "rb") as f:
        config = e2e.byte_lines(f.read())
    config[0] = door.file(configured).encode()
    door.write("door.cfg", b"".join(l + b"\r\n" for l in config))
    door.write(bad, VARIANTS[variant](door.read(bad)))
    return door


def outcome(kind, variant):
    """How the door dealt with the file: a short word, or 'FAULT: ...'."""
    door = door_for(kind, variant)
    caller = e2e.Caller([door.file("door.cfg")], door.path, line="pty")
    try:
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if caller.proc.poll() is not None:
                break
            screen = "\n".join(caller.display())
            if "Quit before playing" in screen:
                caller.send("4")
                rc = caller.wait_exit(timeout=15)
                return "menu" if rc == 0 else "FAULT: exit %d after the menu" % rc
            if not caller.raw_bytes() and time.monotonic() > deadline - 16:
                # Nothing on the line after 4 seconds: a local run, waiting for the sysop.
                caller.proc.send_signal(signal.SIGTERM)
                try:
                    rc = caller.proc.wait(10)
                except Exception:
                    return "FAULT: a local run did not end on SIGTERM"
                return "local" if rc == 0 else "FAULT: local run ended with %d" % rc
            time.sleep(0.05)
        if caller.proc.poll() is None:
            return "FAULT: " + caller.dump("hangs")
        rc = caller.proc.returncode
        if rc != 0:
            return "FAULT: exit %d%s" % (rc, caller.dump())
        log = door.error_log().decode("cp437")
        m = re.fullmatch(r"Lintel: ERROR # +(\d+) +in Line +(\d+) .*\r\n", log)
        if m:
            return "error %s at %s" % m.groups()
        if log:
            return "FAULT: error log %r" % log
        return "ended by itself, no failure"
    finally:
        caller.close()
        door.cleanup()


class BadDropFiles(unittest.TestCase):
    def test_every_kind_with_every_bad_file(self):
        cases = [(k, v) for k in KINDS for v in VARIANTS]
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            results = list(pool.map(lambda c: outcome(*c), cases))
        table = collections_table(cases, results)
        sys.stderr.write(table)
        faults = ["%s, %s: %s" % (k, v, r) for (k, v), r in zip(cases, results)
                  if r.startswith("FAULT")]
        self.assertEqual(faults, [], table)


def collections_table(cases, results):
    out = ["bad drop files: %d runs\n" % len(cases)]
    for (kind, variant), result in zip(cases, results):
        out.append("  %-24s %-34s %s\n" % (kind, variant, result.split("\n")[0]))
    return "".join(out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
