#!/usr/bin/env python3
"""Writes the binary example drop files of the two PCBoard kinds.

pcboard/  PCBOARD.SYS (128-byte record), PCBOARD.DAT, USERS (400-byte user records)
userssys/ USERS.SYS (258-byte record) with the PCBOARD.SYS, PCBOARD.DAT and USERS
          it is read together with

Run from anywhere: python3 examples/make_binary_examples.py. The files are committed;
run it again only after changing it.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CRLF = b"\r\n"


def text(value, width):
    """A blank-padded text field of exactly `width` bytes."""
    data = value.encode("cp437")
    assert len(data) <= width, (value, width)
    return data.ljust(width, b" ")


def record(length, fields):
    """A record of `length` bytes (NUL where no field is put) with each (offset, bytes)."""
    buf = bytearray(length)
    for offset, data in fields:
        assert offset + len(data) <= length, offset
        buf[offset:offset + len(data)] = data
    return bytes(buf)


def i16(v):
    return struct.pack("<h", v)


def u16(v):
    return struct.pack("<H", v)


def i32(v):
    return struct.pack("<i", v)


def pcboard_sys():
    # Jane Caller on node 1, COM1, 19200, logged on at 09:05 with 60 minutes.
    return record(128, [
        (0, b"-1"), (2, b" 0"), (4, b" 0"), (6, b" 0"),  # display, printer, page, alarm
        (8, b" "),                 # after-call mark: none
        (9, b" 0"),                # error-correcting link: no
        (11, b"Y"),                # graphics (colour)
        (12, b" "),                # node chat status
        (13, text("19200", 5)),    # port speed
        (18, text("19200", 5)),    # connect speed ("LOCAL" for a local caller)
        (23, i16(1)),              # record number in the user file
        (25, text("JANE", 15)),
        (40, text("SECRET", 12)),
        (52, i16(9 * 60 + 5)),     # logon, minutes after midnight
        (54, i16(0)),              # minutes used
        (56, b"09:05"),
        (61, i16(60)),             # time limit
        (63, i16(1024)),           # kilobytes allowed
        (65, b"\x00"),             # conference
        (66, b" " * 14),
        (80, text("", 4)),         # language extension
        (84, text("JANE CALLER", 25)),
        (109, i16(60)),            # minutes left
        (111, bytes([1])),         # node number
        (112, b" " * 13),
        (125, b"1"),               # COM port
        (126, b"  "),
    ])


def pcboard_dat(folder):
    # The door reads 119 lines and uses two: 29 the user file, 30 the caller log
    # (the node number is added to its name).
    lines = [b""] * 119
    lines[0] = b"*** PCBoard Version 14.5 Data File ***"
    lines[28] = ("examples/%s/USERS" % folder).encode()
    lines[29] = ("examples/%s/CALLER" % folder).encode()
    return b"".join(l + CRLF for l in lines)


def users_file():
    jane = record(400, [
        (0, text("JANE CALLER", 25)),
        (25, text("SPRINGFIELD, IL", 24)),
        (49, text("SECRET", 12)),
        (61, text("217-555-0102", 13)),   # data phone
        (74, text("217-555-0101", 13)),   # home phone
        (87, b"931219"),                  # last call, yymmdd
        (93, b"18:30"),
        (98, b"N"),                       # expert mode
        (99, b"Z"),                       # protocol
        (100, b" "),
        (101, b"931219"),                 # last message scan
        (107, bytes([100])),              # security level
        (108, i16(42)),                   # calls
        (110, bytes([23])),               # page length
        (111, i16(5)), (113, i16(12)),    # uploads, downloads
        (115, b" " * 8),
        (123, text("No comment", 30)),
        (153, b" " * 30),
        (183, i16(0)),                    # minutes used today
        (185, b"991231"),                 # expiry, yymmdd
        (191, b" " * 209),
    ])
    return jane


def users_sys():
    return record(258, [
        (0, u16(1450) + b" " * 37),        # header
        (39, bytes([0])),                  # updated mark (the door sets 1)
        (40, text("JANE CALLER", 26)),
        (66, text("SPRINGFIELD, IL", 25)),
        (91, text("SECRET", 13)),
        (104, text("217-555-0102", 14)),
        (118, text("217-555-0101", 14)),
        (132, u16(34321)),                 # last call, day number of 12-19-1993
        (134, text("18:30", 6)),
        (140, bytes([0])),                 # expert mode: no
        (141, b"Z"),
        (142, b"   "),
        (145, i16(100)),                   # security level
        (147, i16(42)),                    # calls
        (149, bytes([23])),                # page length
        (150, i16(5)), (152, i16(12)),     # uploads, downloads
        (154, i32(0)),                     # bytes downloaded today
        (158, text("No comment", 31)),
        (189, b" " * 31),
        (220, i16(0)),                     # minutes used today
        (222, b"    "),
        (226, i16(0)),                     # last conference
        (228, i32(1024 * 1024)),           # total bytes downloaded
        (232, i32(256 * 1024)),            # total bytes uploaded
        (236, bytes([0])),                 # delete flag
        (237, b" " * 13),
        (250, i32(40000)),                 # messages read
        (254, i32(7)),                     # messages left
    ])


def put(folder, name, data):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


def main():
    for folder in ("pcboard", "userssys"):
        put(folder, "PCBOARD.SYS", pcboard_sys())
        put(folder, "PCBOARD.DAT", pcboard_dat(folder))
        put(folder, "USERS", users_file())
    put("userssys", "USERS.SYS", users_sys())
    for folder, drop in (("pcboard", "PCBOARD.SYS"), ("userssys", "USERS.SYS")):
        put(folder, "door.cfg", b"".join(l + CRLF for l in (
            ("examples/%s/%s" % (folder, drop)).encode(), b"Test Board BBS", b"Joe",
            b"Sysop")))


if __name__ == "__main__":
    main()
