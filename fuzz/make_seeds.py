#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

The drop-file seeds are the shipped examples, prefixed with the bytes that the
targets read first (see the comment at the top of each fuzz/*_fuzz.cpp)."""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "corpus")


def example(path):
    with open(os.path.join(ROOT, "examples", path), "rb") as f:
        return f.read()


def write(target, name, data):
    d = os.path.join(OUT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# droptext_fuzz: kind byte (the order of kKinds), then the file.
TEXT_KINDS = ["doorsys/DOOR.SYS", "callinfo/CALLINFO.BBS", "dorinfo/DORINFO1.DEF",
              "sfdoors/SFDOORS.DAT", "chain/CHAIN.TXT", "gtuser/GTUSER.BBS",
              "tribbs/TRIBBS.SYS", "door32/DOOR32.SYS", "userinfo/USERINFO.DAT"]
for i, path in enumerate(TEXT_KINDS):
    data = example(path)
    write("droptext_fuzz", os.path.basename(path).lower(), bytes([i]) + data)
    # The same file with LF line ends and with numbers far too large for their fields.
    write("droptext_fuzz", os.path.basename(path).lower() + "-lf", bytes([i]) + data.replace(b"\r\n", b"\n"))
    big = b"\r\n".join(b"999999" if l.strip().isdigit() else l for l in data.split(b"\r\n"))
    write("droptext_fuzz", os.path.basename(path).lower() + "-big", bytes([i]) + big)
# A local run on a DORINFO file that names a port: written back with COM0.
dorinfo = example("dorinfo/DORINFO1.DEF")
write("droptext_fuzz", "dorinfo1.def-local-com2",
      bytes([TEXT_KINDS.index("dorinfo/DORINFO1.DEF")])
      + dorinfo.replace(b"COM1\r\n", b"COM2\r\n").replace(b"19200 BAUD", b"LOCAL BAUD"))

# dropbinary_fuzz: kind byte, PCBOARD.SYS length - 100, the record, [USERS.SYS length
# - 200, the record], the user file.
pcb = example("pcboard/PCBOARD.SYS")
write("dropbinary_fuzz", "pcboard", bytes([0, len(pcb) - 100]) + pcb + example("pcboard/USERS"))
usys = example("userssys/USERS.SYS")
pcb2 = example("userssys/PCBOARD.SYS")
write("dropbinary_fuzz", "userssys", bytes([1, len(pcb2) - 100]) + pcb2 + bytes([len(usys) - 200]) + usys
      + example("userssys/USERS"))
# Minutes and levels at their limits: logon minute, time limit and minutes left 0x7FFF/0x8000.
hot = bytearray(pcb)
hot[52:54] = b"\x00\x80"
hot[109:111] = b"\xff\x7f"
write("dropbinary_fuzz", "pcboard-limits", bytes([0, len(hot) - 100]) + bytes(hot) + example("pcboard/USERS"))

# config_fuzz: the command tail, LF, the configuration file.
CONFIGS = {
    "doorsys": b"door.cfg\nDOOR.SYS\r\nBBS\r\nSYS\r\nOP\r\n",
    "irq-digit": b"door.cfg /5\nDOOR.SYS\r\nBBS\r\nSYS\r\nOP\r\n",
    "irq-env": b"door.cfg /%IRQ%\nDOOR.SYS\r\nBBS\r\nSYS\r\nOP\r\n",
    "local": b"LOCAL\n",
    "gtuser": b"  door.cfg \nGTUSER.BBS\r\nBBS\r\nSYS\r\nOP\r\n1\r\n2\r\n",
    "pcbvars": b"door.cfg\n%PCBDRIVE%%PCBDIR%\\DOOR.SYS\r\nBBS\r\nSYS\r\nOP\r\n",
    "short": b"door.cfg\nDOOR.SYS\r\nBBS\r\n",
    "unknown": b"door.cfg\nNOTHING.XYZ\r\nBBS\r\nSYS\r\nOP\r\n",
}
for name, data in CONFIGS.items():
    write("config_fuzz", name, data)

# scores_fuzz: logs.
LOGS = {
    "two": b"JOHN DOE\r\n 120000 \r\n12-20-1994\r\nJANE ROE\r\n 350000 \r\n12-21-1994\r\n",
    "repeat": b"A\r\n 1 \r\n01-01-1994\r\nB\r\n 2 \r\n01-01-1994\r\nA\r\n 3 \r\n01-02-1994\r\n",
    "ties-long": b"A VERY LONG NAME INDEED\n 5 \n01-01-1994\nB\n 5 \n01-01-1994\nC.\n 1.5E+07 \n02-02-1994\n",
    "broken": b"X\r\nnot a number\r\nd\r\nY\r\n-3.25\r\nd\r\nZ\r\n",
}
for name, data in LOGS.items():
    write("scores_fuzz", name, data)


# puttext_fuzz: ten argument bytes (foreground, background, flags, row, column, start
# row, start column, three spare), then the text.
def put(fore, back, flags, row, col, text):
    return bytes([fore, back, flags, row, col, 4, 1, 0, 0, 0]) + text


TEXTS = {
    "span": put(15, 1, 0, 5, 10, b"{1.{ Tumbler!"),
    "blink": put(7, 0, 0x10, 12, 0, b" Press <%}ENTER}> to Continue "),
    "nested": put(14, 4, 0x04, 23, 1, b"@cyan ^red^ own@ rest"),
    "prefixes": put(10, 2, 0x02, 0, 75, b"*@a@ %*@b@ *%@c@ %@d@ lone @ and * %"),
    "literal": put(9, 0, 0x08, 3, 3, b"{not{ a span"),
    "case": put(13, 5, 0x60, 30, 100, b"MiXeD {case{"),
}
for name, data in TEXTS.items():
    write("puttext_fuzz", name, data)

# screen_fuzz: window bottom byte, piece size byte, then the bytes.
SCREENS = {
    "basic": bytes([22, 255]) + b"\x1b[2J\x1b[10;5Hhello\x1b[1;33;44mX\x1b[s\x1b[3A\x1b[u\x1b[K\x1b[?25l",
    "split": bytes([24, 0]) + b"\x1b[12;40f\x1b[0;5;7mblink\x1b[27;25m\r\n\t\x08\x07",
    "bounds": bytes([10, 3]) + b"\x1b[99999;99999H\x1b[999B\x1b[999C" + b"x" * 200 + b"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m",
}
for name, data in SCREENS.items():
    write("screen_fuzz", name, data)

# getinput_fuzz: maximum length, time-out, flags, piece size, pause; then caller bytes.
INPUTS = {
    "line": bytes([30, 60, 0, 1, 1]) + b"hello world\r",
    "backspace": bytes([10, 30, 0, 2, 2]) + b"abc\x08\x08d\r",
    "wrap": bytes([0, 0, 0, 8, 1]) + b"the quick brown fox jumps over the lazy dog " * 3 + b"\r",
    "arrows": bytes([1, 10, 1, 1, 5]) + b"HPKM",
    "idle": bytes([5, 0, 2, 1, 250]) + b"\x1b[A\xff\x00",
}
for name, data in INPUTS.items():
    write("getinput_fuzz", name, data)

# utf8_fuzz: piece size byte, then a UTF-8 caller's bytes.
UTF8 = {
    "keys": bytes([0]) + "1q\x1b[A caf\u00e9 \u2554\u2550\u2557\r".encode(),
    "split": bytes([1]) + "\u2591\u20ac\U0001F600x".encode(),
    "malformed": bytes([2]) + b"\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80\x80\xbf\xfe\xff\xc3a",
}
for name, data in UTF8.items():
    write("utf8_fuzz", name, data)

# numbers_fuzz: texts.
NUMBERS = [b"123", b"  -45.5x", b"1E5", b"2.5D3", b"999999", b"32767.5", b"-32768.5",
           b"2147483648", b"1e400", b"-", b".", b"+.5e-3", b"0000000000000000001e0000000000000003"]
for i, data in enumerate(NUMBERS):
    write("numbers_fuzz", "n%02d" % i, data)
