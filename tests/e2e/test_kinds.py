"""One call per drop-file kind through the real binary: the caller on a pty line
(COM1), leaving from the menu, and the file the BBS gets back compared with the one
it should get. The inputs are the shipped examples (examples/<kind>/) and, for the
kinds that are written back, a variant with the quirks boards leave in their files.
The calls run side by side; each is checked on its own."""

import concurrent.futures
import datetime
import os
import re
import unittest

import tumbler_test as e2e

EXAMPLES = os.path.join(e2e.ROOT, "examples")

_NUMBER = re.compile(r"[ ]*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)")


def num(text):
    """A line's numeric value as the writers put it back: plain decimal, halves to even."""
    m = _NUMBER.match(text)
    return str(int(round(float(m.group(1))))) if m else "0"


def padded_to(lines, count):
    return lines + [""] * (count + 1 - len(lines))


def example(kind, name):
    with open(os.path.join(EXAMPLES, kind, name), "rb") as f:
        return f.read()


def example_config_tail(kind):
    """Configuration lines 2 on of the example (BBS name, sysop, GTUSER's port, node)."""
    return e2e.numbered_lines(example(kind, "door.cfg"))[2:]


def minute_ticks(before, after):
    """Minute boundaries the clock can have passed between two moments."""
    return (e2e.minute_of(after) - e2e.minute_of(before)) % 1440


def time_left_values(allowance, call):
    """Minutes left when the door wrote the file: the allowance less the minutes in
    the door, which is 0 unless the clock passed a minute during the call."""
    return {str(allowance - d) for d in range(minute_ticks(call.before, call.after) + 1)}


def online_values(logon_minute, call):
    start = e2e.minute_of(call.before)
    return {str((start + d - logon_minute) % 1440)
            for d in range(minute_ticks(call.before, call.after) + 1)}


def variants(base, line, values):
    """Copies of the line list `base` with `line` set to each of `values`."""
    out = []
    for v in sorted(values):
        e = list(base)
        e[line] = v
        out.append(e)
    return out


def expand(base, choices):
    """Every line list `base` can be once the lines in `choices` take their values."""
    result = [list(base)]
    for line, values in choices.items():
        result = [e for r in result for e in variants(r, line, values)]
    return result


# --- what each kind writes back ------------------------------------------------------

CALLINFO_NUMBERS = (4, 8, 13, 14, 15, 16, 22, 23, 25, 26)


def expect_callinfo(files, call):
    o = padded_to(e2e.numbered_lines(files["CALLINFO.BBS"]), 36)
    e = list(o)
    for n in CALLINFO_NUMBERS:
        e[n] = num(o[n])
    node = int(num(o[35])) if o[35] else 1
    e[35] = str(node if node > 0 else 1)
    logon = o[11][:5].strip()
    logon_minute = int(num(logon[:2])) * 60 + int(num(logon[-2:]))
    return "CALLINFO.BBS", expand(e[1:], {
        4: time_left_values(int(num(o[5])), call),
        8: online_values(logon_minute, call)})


DOOR_SYS_NUMBERS = (3, 4, 15, 16, 21, 26, 28, 29, 30, 31, 41, 42, 46, 47, 48, 49, 51, 52)


def expect_userinfo(files, call):
    d = e2e.numbered_lines(files["DOOR.SYS"])
    u = padded_to(e2e.numbered_lines(files["USERINFO.DAT"]), 19)
    e = list(d)
    for n in DOOR_SYS_NUMBERS:
        e[n] = num(d[n])
    for n in (6, 7, 8, 9):
        e[n] = "Y" if d[n] == "Y" else "N"
    e[17] = d[17][0:2] + "-" + d[17][3:5] + "-" + d[17][-2:]
    e[24] = d[24].lstrip(" ")
    # USERINFO.DAT's values laid over the DOOR.SYS ones.
    e[10] = u[1]
    e[36] = u[15]
    e[38] = "Y" if u[5] == "Y" else "N"
    e[39] = u[4]
    e[43] = u[19]
    e[44] = u[6][:5].strip(" ")
    return "DOOR.SYS", expand(e[1:], {18: time_left_values(int(num(u[8])), call)})


def expect_dorinfo(files, call):
    name = [n for n in files if n.startswith("DORINFO")][0]
    o = padded_to(e2e.numbered_lines(files[name]), 13)
    e = o[1:11] + [" " + num(o[11]), None] + ([o[13]] if o[13] else [])
    return name, expand(e, {11: {" " + v for v in time_left_values(int(num(o[12])), call)}})


SFDOORS_NUMBERS = (1, 6, 8, 11, 12, 13, 14, 15, 16, 24, 25, 26, 27, 28, 29, 30)


def expect_sfdoors(files, call):
    o = padded_to(e2e.numbered_lines(files["SFDOORS.DAT"]), 32)
    e = list(o)
    for n in SFDOORS_NUMBERS:
        e[n] = num(o[n])
    e[5] = o[5] if num(o[5]) != "0" else "0"
    e[21] = "TRUE" if o[21].upper() == "TRUE" else "FALSE"
    return "SFDOORS.DAT", expand(e[1:], {6: time_left_values(int(num(o[7])), call)})


def expect_tribbs(files, call):
    o = padded_to(e2e.numbered_lines(files["TRIBBS.SYS"], keep_blanks=True), 18)
    e = list(o)
    for n in (1, 4, 11, 12):
        e[n] = num(o[n])
    e[5] = o[5].strip(" ")
    e[6] = "Y"  # the caller's terminal answers the ANSI probe
    e[13] = "0" if o[13] == "0" else o[13]
    e[14] = e[13] if o[14] == "0" else o[14]
    e[16] = "Y" if o[16].strip(" ") == "Y" else "N"
    e[18] = o[18].strip(" ")
    return "TRIBBS.SYS", expand(e[1:], {6: time_left_values(int(num(o[7])), call)})


# --- the calls --------------------------------------------------------------------------

class Fixture:
    """A door directory's files for one call: `drop` is the configured file, `files`
    every file the BBS leaves there, `expect` what the BBS gets back (None: every file
    exactly as it wrote it), `port_line` the drop file's line naming COM1, `port` the
    COMn that holds the caller's pty."""

    def __init__(self, title, kind, drop, files, expect, port_line, config_tail=None, port=1):
        self.title, self.kind, self.drop, self.files = title, kind, drop, files
        self.expect, self.port_line, self.port = expect, port_line, port
        self.config_tail = config_tail if config_tail is not None else example_config_tail(kind)


def from_example(kind, drop, expect, port_line, others=()):
    files = {name: example(kind, name) for name in (drop,) + tuple(others)}
    return Fixture(kind, kind, drop, files, expect, port_line)


def edited(fixture, title, name, changes, total=None):
    """`fixture` with lines of file `name` replaced ({line: text}); with `total` the
    file is cut to that many lines."""
    lines = e2e.numbered_lines(fixture.files[name], keep_blanks=True)[1:]
    if total is not None:
        lines = lines[:total]
    for n, text in changes.items():
        lines[n - 1] = text
    files = dict(fixture.files)
    files[name] = e2e.encode_lines(lines)
    return Fixture(title, fixture.kind, fixture.drop, files, fixture.expect,
                   fixture.port_line, fixture.config_tail)


def example_fixtures():
    return [
        from_example("callinfo", "CALLINFO.BBS", expect_callinfo, lambda l: l[29]),
        from_example("userinfo", "USERINFO.DAT", expect_userinfo, None, others=("DOOR.SYS",)),
        from_example("dorinfo", "DORINFO1.DEF", expect_dorinfo, lambda l: l[4]),
        from_example("sfdoors", "SFDOORS.DAT", expect_sfdoors, lambda l: "COM" + l[6]),
        from_example("chain", "CHAIN.TXT", None, lambda l: "COM" + l[21]),
        from_example("gtuser", "GTUSER.BBS", None, None),
        from_example("tribbs", "TRIBBS.SYS", expect_tribbs, lambda l: "COM" + l[12].strip()),
    ]


def quirk_fixtures(examples):
    by_kind = {f.kind: f for f in examples}
    return [
        # A short file: the missing lines count as empty, all 36 go back (node 1).
        edited(by_kind["callinfo"], "callinfo, 30 lines", "CALLINFO.BBS", {}, total=30),
        # USERINFO.DAT's name wins over the DOOR.SYS one; its ECC flag "Y" goes back.
        edited(edited(by_kind["userinfo"], "userinfo, names differ", "DOOR.SYS",
                      {10: "JOHN DOE", 38: "N"}),
               "userinfo, names differ", "USERINFO.DAT", {5: "Y", 8: "45"}),
        # No line 13: twelve lines go back; blanks around the numbers.
        edited(by_kind["dorinfo"], "dorinfo, 12 lines", "DORINFO1.DEF",
               {11: "  250 ", 12: " 45"}, total=12),
        # Flags in small letters, a padded number and a fractional one.
        edited(by_kind["sfdoors"], "sfdoors, small letters", "SFDOORS.DAT",
               {10: "true", 11: " 250 ", 21: "true", 13: "12.5"}),
        # An ANSI flag of N with a terminal that answers the probe; blanks kept where
        # the format keeps them; line 14 "0" takes the speed of line 13.
        edited(by_kind["tribbs"], "tribbs, probe and blanks", "TRIBBS.SYS",
               {2: "Jane Caller  ", 6: "N", 9: "Springfield, IL ", 14: "0", 16: " Y "}),
        # GTUSER.BBS names no port: configuration line 5 does, here COM2.
        Fixture("gtuser, COM2 from the configuration", "gtuser", "GTUSER.BBS",
                by_kind["gtuser"].files, None, None,
                example_config_tail("gtuser")[:3] + ["2", "3"], port=2),
    ]


class Call:
    """One door run; filled in by `run_call` in a worker thread."""

    def __init__(self, fixture):
        self.fixture = fixture
        self.door = None
        self.caller = None
        self.before = self.after = None
        self.rc = None
        self.error = None


def run_call(call):
    f = call.fixture
    try:
        call.door = e2e.DoorDir()
        for name, data in f.files.items():
            call.door.write(name, data)
        bbs, first, last = f.config_tail[:3]
        cfg = call.door.write_config(call.door.file(f.drop), bbs=bbs, first=first, last=last,
                                     extra=f.config_tail[3:])
        call.before = datetime.datetime.now()
        call.caller = e2e.Caller([cfg], call.door.path, line="pty", port=f.port)
        call.caller.wait_for("Quit before playing", timeout=15)
        call.caller.send("4")
        call.caller.wait_for("Thank you for using Tumbler", timeout=8)
        call.caller.wait_for("Please wait while %s reloads." % f.config_tail[0], timeout=5)
        call.rc = call.caller.wait_exit(timeout=8)
        call.after = datetime.datetime.now()
    except Exception as e:  # reported by the test in the main thread
        call.error = e
    return call


def run_calls(test, fixtures):
    calls = [Call(f) for f in fixtures]
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(calls)) as pool:
        list(pool.map(run_call, calls))
    for c in calls:
        if c.door:
            test.addCleanup(c.door.cleanup)
        if c.caller:
            test.addCleanup(c.caller.close)
    return calls


class EveryKindOnAPtyLine(unittest.TestCase):
    def check_call(self, call):
        f = call.fixture
        if call.error is not None:
            raise call.error
        self.assertEqual(call.rc, 0, call.caller.dump("exit code"))
        self.assertEqual(call.door.error_log(), b"", call.caller.dump("error log"))
        if f.expect is None:
            for name, data in f.files.items():
                self.assertEqual(call.door.read_any_case(name), data,
                                 "%s must be left as the BBS wrote it" % name)
            return
        name, expected = f.expect(f.files, call)
        got = e2e.split_crlf(call.door.read_any_case(name))
        self.assertIn(got, expected, "%s written back (expected one of %d forms)"
                      % (name, len(expected)))
        for other, data in f.files.items():
            if other != name:
                self.assertEqual(call.door.read_any_case(other), data,
                                 "%s is not the door's to change" % other)

    def test_examples_are_calls_on_com1(self):
        # Each call below relies on its drop file naming COM1 (and a remote speed),
        # so that the door takes the pty in COM1.
        for f in example_fixtures():
            with self.subTest(kind=f.kind):
                if f.port_line is not None:
                    lines = e2e.numbered_lines(f.files[f.drop])
                    self.assertIn(f.port_line(lines), ("COM1", "COM1:"))
        self.assertEqual(example_config_tail("gtuser")[3:5], ["1", "1"])
        self.assertEqual(e2e.numbered_lines(example("userinfo", "DOOR.SYS"))[1], "COM1:")

    def test_each_kind_leaving_from_the_menu(self):
        examples = example_fixtures()
        for call in run_calls(self, examples + quirk_fixtures(examples)):
            with self.subTest(fixture=call.fixture.title):
                self.check_call(call)


if __name__ == "__main__":
    unittest.main(verbosity=2)
