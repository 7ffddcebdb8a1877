"""`tumbler scores` run by hand (or cron) in a door directory: each format, read under
the log's lock while a node appends, never writing a score file; the web page opened
in a real browser (Debian's chromium, headless), its screenshot kept in the build
directory, and the ANSI bulletin drawn by a BBS renderer (ansilove) beside it."""

import fcntl
import html.parser
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import tumbler_test as e2e

LOG = (b"Ann Other\r\n 2000000 \r\n12-01-1994\r\n"
       b"Bob <b>Smith</b>\r\n 30000 \r\n12-02-1994\r\n"
       b"M\x81ller\r\n 30000 \r\n12-03-1994\r\n"       # code page 437: u-umlaut
       b"Ann Other\r\n 2100000 \r\n12-04-1994\r\n")
# What the door's own scoreboard makes of LOG.
BOARD_ORDER = [("Ann Other", "2100000"), ("Bob <b>Smith</b>", "30000"), ("M\u00fcller", "30000")]


def artefacts():
    """A folder of the build directory for what a person may want to look at."""
    path = os.path.join(os.path.dirname(e2e.tumbler_bin()), "test-artefacts")
    os.makedirs(path, exist_ok=True)
    return path


def scores(door, *args, **kw):
    return subprocess.run([e2e.tumbler_bin(), "scores"] + list(args), cwd=door.path,
                          capture_output=True, timeout=20, **kw)


def listing(door):
    return {n: os.stat(door.file(n)).st_mtime_ns for n in os.listdir(door.path)}


class ScoresOut(unittest.TestCase):
    def setUp(self):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)
        self.door.write("TBSCOR.DAT", LOG)

    def test_each_format_shows_the_board(self):
        before = listing(self.door)
        runs = {f: scores(self.door, "--format", f) for f in ("ansi", "ascii", "html", "json")}
        for f, run in runs.items():
            self.assertEqual((run.returncode, run.stderr), (0, b""), f)
        self.assertEqual(listing(self.door), before, "a score file was written")

        data = json.loads(runs["json"].stdout)
        self.assertEqual([(p["name"], str(p["total"])) for p in data["players"]], BOARD_ORDER)
        self.assertEqual([p["rank"] for p in data["players"]], [1, 2, 2])
        self.assertEqual(data["players"][0]["date"], "12-04-1994")

        # The bulletins: every line 79 columns, so none wraps on an 80-column screen.
        for f in ("ansi", "ascii"):
            text = runs[f].stdout.decode("cp437")
            lines = text.split("\r\n")
            self.assertEqual(lines[-1], "", f + ": CR LF after the last line")
            plain = [e2e_strip(l) for l in lines[:-1]]
            self.assertTrue(all(len(l) == 79 for l in plain), f)
            rows = [l for l in plain if l[2:6].strip().isdigit()]
            # ASCII is 7-bit: the letters lose their accents.
            order = BOARD_ORDER if f == "ansi" else [(n.replace("ü", "ue"), t) for n, t in BOARD_ORDER]
            self.assertEqual([(r[9:43].rstrip(), r[44:60].strip(" |│")) for r in rows], order, f)
        self.assertNotIn(b"\x1b", runs["ascii"].stdout)
        self.assertTrue(all(b < 0x80 for b in runs["ascii"].stdout), "ascii is 7-bit")
        self.assertEqual(scores(self.door, "--format", "ascii", "--top", "1").stdout.count(b"\r\n"), 8)

    def test_the_page_in_a_browser(self):
        chromium = shutil.which("chromium")
        if chromium is None:
            self.skipTest("chromium is not installed (scripts/ensure-deps.sh test)")
        run = scores(self.door, "--format", "html")
        self.assertEqual(run.returncode, 0)
        page = os.path.join(artefacts(), "scores.html")
        with open(page, "wb") as f:
            f.write(run.stdout)
        shot = os.path.join(artefacts(), "scores.png")
        if os.path.exists(shot):
            os.remove(shot)
        profile = tempfile.mkdtemp(prefix="tumbler-chromium-")
        self.addCleanup(shutil.rmtree, profile, True)
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=412,915"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        url = "file://" + page
        dom = subprocess.run([chromium] + flags + ["--dump-dom", url], capture_output=True, timeout=90)
        self.assertEqual(dom.returncode, 0, dom.stderr[-2000:])
        cells = Cells()
        cells.feed(dom.stdout.decode("utf-8"))
        self.assertEqual([(r[1], r[2]) for r in cells.rows[1:]], BOARD_ORDER, "the page's table")
        self.assertEqual(cells.scripts, 0)
        subprocess.run([chromium] + flags + ["--screenshot=" + shot, url], capture_output=True, timeout=90)
        self.assertTrue(os.path.exists(shot) and os.path.getsize(shot) > 1000, "no screenshot")

    def test_the_bulletin_in_a_bbs_renderer(self):
        ansilove = shutil.which("ansilove")
        if ansilove is None:
            self.skipTest("ansilove is not installed (scripts/ensure-deps.sh test)")
        run = scores(self.door)
        bulletin = os.path.join(artefacts(), "scores.ans")
        with open(bulletin, "wb") as f:
            f.write(run.stdout)
        picture = os.path.join(artefacts(), "scores-ansi.png")
        done = subprocess.run([ansilove, "-o", picture, bulletin], capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(os.path.getsize(picture) > 1000)

    def test_read_under_the_lock_while_a_node_appends(self):
        # A node appends its record under the exclusive lock; the command, started
        # meanwhile, waits for it and never sees half a record.
        fd = os.open(self.door.file("TBSCOR.DAT"), os.O_WRONLY | os.O_APPEND)
        self.addCleanup(os.close, fd)
        fcntl.flock(fd, fcntl.LOCK_EX)
        os.write(fd, b"Cy Newcomer\r\n")
        proc = subprocess.Popen([e2e.tumbler_bin(), "scores", "--format", "json"], cwd=self.door.path,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(proc.kill)
        log = os.path.realpath(self.door.file("TBSCOR.DAT"))
        deadline = time.monotonic() + 10
        while proc.poll() is None and not has_open(proc.pid, log) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertIsNone(proc.poll(), "the command did not wait for the node's lock")
        os.write(fd, b" 5000000 \r\n12-05-1994\r\n")
        fcntl.flock(fd, fcntl.LOCK_UN)
        out, err = proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(json.loads(out)["players"][0], {"rank": 1, "name": "Cy Newcomer",
                                                         "total": 5000000, "date": "12-05-1994"})

    def test_no_log_yet_and_bad_arguments(self):
        os.remove(self.door.file("TBSCOR.DAT"))
        run = scores(self.door, "--format", "json")
        self.assertEqual((run.returncode, json.loads(run.stdout)["players"]), (0, []))
        bad = scores(self.door, "--format", "pdf")
        self.assertEqual(bad.returncode, 2)
        self.assertIn(b"usage: tumbler scores", bad.stderr)
        self.assertEqual(os.listdir(self.door.path), [n for n in os.listdir(self.door.path)
                                                      if n in ("tumbler.ans", "tbinstru.dat")])

    def test_the_guides_bulletin_script(self):
        out = tempfile.mkdtemp(prefix="tumbler-bulletin-")
        self.addCleanup(shutil.rmtree, out, True)
        script = (e2e.guide_block("scores bulletin").replace("/bbs/doors/tumbler", self.door.path)
                  .replace("/usr/local/bin/tumbler", e2e.tumbler_bin())
                  .replace("/bbs/text", out).replace("/var/www/html", out))
        run = subprocess.run(["sh", "-c", script], capture_output=True, timeout=30)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(sorted(os.listdir(out)), ["tumbler.ans", "tumbler.html"])
        with open(os.path.join(out, "tumbler.ans"), "rb") as f:
            self.assertIn(b"Ann Other", f.read())


def e2e_strip(line):
    """A bulletin line without its colour codes."""
    out, i = [], 0
    while i < len(line):
        if line[i] == "\x1b":
            j = i + 1
            while j < len(line) and not line[j].isalpha():
                j += 1
            i = j + 1
        else:
            out.append(line[i])
            i += 1
    return "".join(out)


def has_open(pid, path):
    try:
        return any(os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path
                   for fd in os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return False


class Cells(html.parser.HTMLParser):
    """The table rows of a page, as text; and how many scripts it has."""

    def __init__(self):
        super().__init__()
        self.rows, self.scripts, self._cell = [], 0, None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self._cell = ""
        elif tag == "script":
            self.scripts += 1

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self._cell is not None:
            self.rows[-1].append(self._cell)
            self._cell = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data


if __name__ == "__main__":
    unittest.main(verbosity=2)
