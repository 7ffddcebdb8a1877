"""The league against its floors: `tumbler league import` of 10^4 packets on an empty
league log and on one of 10^6 records, against `league_floor` (read each packet, check
its signature with libsodium, append it, one flush); a game's end (league::RecordGame in
the process, `league_end`) at 10^4, 10^5 and 10^6 league records against its goal; and
a game that ends while an import of 10^4 packets runs.

usage: league_bench.py BUILD_DIR [--quick]   (--quick: 10^5 records at most)

Wall times (the import is file work: reads, writes, one fdatasync per batch), median of
three runs, each on packets and files just written (in the page cache). Prints markdown
table rows like door_bench.py.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

LEAGUE = 7


def tumbler(build, args, cwd):
    return subprocess.run([os.path.join(build, "tumbler")] + args, cwd=cwd, check=True, capture_output=True,
                          text=True).stdout


class Boards:
    """Board A (node 1, where the work is measured) and B (node 2, whose packets come in)."""

    def __init__(self, build, root):
        self.build, self.root = build, root
        self.a = os.path.join(root, "a")
        os.makedirs(os.path.join(self.a, "in"))
        os.makedirs(os.path.join(self.a, "out2"))
        coord = tumbler(build, ["league", "keygen", "coord.key"], root).strip()
        pa = tumbler(build, ["league", "keygen", os.path.join(self.a, "board.key")], root).strip()
        pb = tumbler(build, ["league", "keygen", "b.key"], root).strip()
        with open(os.path.join(root, "b.key")) as f:
            self.b_key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(f.read().strip())[:32])
        self.b_public = pb
        text = ("tumbler league 1\nleague %d\nseason 1\nmember 1 21:1/101@fsxtest %s Alpha BBS\n"
                "member 2 21:1/102@fsxtest %s Beta BBS\n" % (LEAGUE, pa, pb))
        with open(os.path.join(root, "league.txt"), "w") as f:
            f.write(text)
        tumbler(build, ["league", "sign", "league.txt", "coord.key"], root)
        shutil.copy(os.path.join(root, "league.txt"), self.a)
        with open(os.path.join(self.a, "tumbler.conf"), "w") as f:
            f.write("league_file = league.txt\nleague_coordinator = %s\nleague_node = 1\nleague_key = board.key\n"
                    "league_inbox = in\nleague_outbox = 2 out2\n" % coord)

    def packets(self, count, first_seq):
        """`count` of B's games, signed, as (name, bytes)."""
        out = []
        for k in range(count):
            seq = first_seq + k
            body = (b"tumbler league packet 2\nleague %d\nseason 1\nrevision 1\nnode 2\nepoch 5\nseq %d\n"
                    b"board Beta BBS\nname Player %d\ntotal  %d\ndate 12-20-2026\n" % (LEAGUE, seq, seq % 1000,
                                                                                    seq % 99991 * 10 + 10))
            out.append(("tumbler-7-1-2-%d-5.tlp" % seq, body + b"signature " + self.b_key.sign(body).hex().encode()
                        + b"\n"))
        return out

    def fill_log(self, records, players=1000):
        """A league log of `records` of B's games (of `players` players), and its made files."""
        for n in os.listdir(self.a):
            if n.startswith("TBL"):
                os.remove(os.path.join(self.a, n))
        sig = "ab" * 64
        with open(os.path.join(self.a, "TBLEAGUE.DAT"), "w", newline="") as f:
            chunk = []
            for seq in range(1, records + 1):
                chunk.append("Player %d\r\nBeta BBS\r\n %d \r\n12-20-2026\r\n%d 1 2 %d %s 4 1\r\n"
                             % (seq % players, seq % 99991 * 10 + 10, LEAGUE, seq, sig))
                if len(chunk) == 10000:
                    f.write("".join(chunk))
                    chunk = []
            f.write("".join(chunk))
        tumbler(self.build, ["league", "board"], self.a)  # the made files, once
        # As on a board that has run for a while: the link given everything up to here.
        size = os.path.getsize(os.path.join(self.a, "TBLEAGUE.DAT"))
        with open(os.path.join(self.a, "TBLGSENT.DAT"), "w") as f:
            f.write("2 %d %s\n" % (size, sig[:32]) if records else "")

    def put(self, packets, inbox):
        os.makedirs(inbox, exist_ok=True)
        for name, data in packets:
            with open(os.path.join(inbox, name), "wb") as f:
                f.write(data)


def timed(args, cwd=None, expect=None):
    t0 = time.monotonic()
    out = subprocess.run(args, cwd=cwd, check=True, capture_output=True, text=True).stdout
    took = time.monotonic() - t0
    assert expect is None or out.startswith(expect), out
    return took


def row(figure, door, floor, goal, met):
    print("| 7 | %s | %s | %s | %s | %s |" % (figure, door, floor, goal, met))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--quick", action="store_true")
    o = ap.parse_args()
    build = os.path.abspath(o.build)
    root = tempfile.mkdtemp(prefix="tumbler-league-bench-")
    try:
        b = Boards(build, root)
        count = 10000
        sizes = [0, 10 ** 5] if o.quick else [0, 10 ** 6]
        for records in sizes:
            imports, floors = [], []
            for run in range(3):
                b.fill_log(records)
                pk = b.packets(count, records + 1 + run * count)
                b.put(pk, os.path.join(b.a, "in"))
                imports.append(timed([os.path.join(build, "tumbler"), "league", "import"], b.a,
                                     "taken %d, duplicates 0, bad 0" % count))
                assert not [n for n in os.listdir(os.path.join(b.a, "in")) if n.startswith("tumbler-")]
                flo = os.path.join(root, "floor-in")
                shutil.rmtree(flo, True)
                b.put(pk, flo)
                floors.append(timed([os.path.join(build, "league_floor"), flo, os.path.join(root, "floor.out"),
                                     b.b_public], expect="%d 0" % count))
            i, f = statistics.median(imports), statistics.median(floors)
            row("`league import` of 10^4 packets, league log of %d records" % records, "%.3f s" % i,
                "%.3f s read + verify + append (import %.1fx)" % (f, i / f), "within 2x", "yes" if i <= 2 * f else "no")
        sizes_end = [10 ** 4, 10 ** 5] if o.quick else [10 ** 4, 10 ** 5, 10 ** 6]
        runs = [(r, 1000) for r in sizes_end] + [(sizes_end[-1], 10000)]
        for records, players in runs:
            b.fill_log(records, players)
            out = subprocess.run([os.path.join(build, "league_end"), b.a, "20"], check=True, capture_output=True,
                                 text=True).stdout.split()
            median, worst, mb = float(out[0]), float(out[1]), float(out[2])
            row("a game's end, the league's part (sign, append, index, board, outbox), %d league records of %d "
                "players: median of 20, worst, memory added" % (records, players), "%.2f ms (worst %.2f ms), %.1f MB" % (median, worst, mb), "",
                "<= 5 ms, 8 MB", "yes" if median <= 5 and mb <= 8 else "no")
            if records == max(sizes_end) and players == 1000:
                took = statistics.median(timed([os.path.join(build, "tumbler"), "league", "board"], b.a)
                                         for _ in range(5))
                row("`league board`, %d league records (was 0.92 s, 486 MB at 10^6)" % records,
                    "%.1f ms" % (took * 1000), "", "", "-")
        # A game's end during an import of 10^4 packets (log of 10^5 records).
        b.fill_log(10 ** 5)
        b.put(b.packets(count, 10 ** 5 + 1), os.path.join(b.a, "in"))
        waits = []
        imp = subprocess.Popen([os.path.join(build, "tumbler"), "league", "import"], cwd=b.a,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.05)
        while imp.poll() is None:
            out = subprocess.run([os.path.join(build, "league_end"), b.a, "1"], check=True, capture_output=True,
                                 text=True).stdout.split()
            waits.append(float(out[1]))
            time.sleep(0.05)
        imp.wait()
        worst = max(waits) if waits else 0
        row("a game's end while `league import` takes 10^4 packets: worst of %d games" % len(waits),
            "%.1f ms" % worst, "", "<= 0.5 s", "yes" if worst <= 500 else "no")
    finally:
        shutil.rmtree(root, True)


if __name__ == "__main__":
    sys.exit(main())
