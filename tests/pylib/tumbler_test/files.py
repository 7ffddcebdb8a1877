"""Door directories and the files in them: DOOR.SYS as a BBS writes it, line splitting
with the rules the checks need."""

import os
import re
import shutil
import sys
import tempfile

from .paths import data_dir, keep_temp, temp_root

CRLF = b"\r\n"

# A 52-line DOOR.SYS as a BBS writes it for a caller on COM1 (GAP / PC-Board layout).
DOOR_SYS_DEFAULT = {
    1: "COM1:", 2: "19200", 3: "8", 4: "1", 5: "19200", 6: "Y", 7: "N", 8: "Y", 9: "Y",
    10: "Jane Caller", 11: "Springfield, IL", 12: "217-555-0101", 13: "217-555-0102",
    14: "SECRET", 15: "100", 16: "42", 17: "12/20/93", 18: "3600", 19: "60", 20: "GR",
    21: "23", 22: "N", 23: "1,2,3", 24: "1", 25: "12/31/99", 26: "17", 27: "Z",
    28: "5", 29: "12", 30: "0", 31: "9999", 32: "01/01/70", 33: "C:\\BBS\\",
    34: "C:\\BBS\\GEN\\", 35: "Joe Sysop", 36: "Janie", 37: "00:00", 38: "Y", 39: "Y",
    40: "Y", 41: "7", 42: "0", 43: "12/19/93", 44: "09:05", 45: "18:30", 46: "0",
    47: "0", 48: "250", 49: "1024", 50: "No comment", 51: "3", 52: "7",
}


def door_sys_lines(**overrides):
    """The 52 lines; override a line with line19="30" and so on."""
    lines = dict(DOOR_SYS_DEFAULT)
    for key, value in overrides.items():
        n = int(key.replace("line", ""))
        lines[n] = value
    return [lines[n] for n in range(1, 53)]


def encode_lines(lines, line_end=CRLF):
    return b"".join((l.encode("cp437") if isinstance(l, str) else l) + line_end for l in lines)


def split_crlf(data):
    """Lines of a file whose every line must end in CR LF; fails on anything else."""
    if data and not data.endswith(CRLF):
        raise AssertionError("file does not end in CR LF: %r" % data[-20:])
    parts = data.split(CRLF)[:-1] if data else []
    for p in parts:
        if b"\n" in p or b"\r" in p:
            raise AssertionError("stray line end inside %r" % p)
    return [p.decode("cp437") for p in parts]


def numbered_lines(data, keep_blanks=False):
    """Lines of a drop file numbered from 1 (index 0 unused), trimmed of blanks; a
    lenient split (CR LF), for files as boards leave them."""
    parts = data.decode("cp437").split("\r\n")
    if parts and parts[-1] == "":
        parts.pop()
    return [""] + (parts if keep_blanks else [p.strip(" ") for p in parts])


def byte_lines(data):
    """The lines of `data` as bytes, CR LF or LF ends, without the last line end."""
    return re.split(rb"\r?\n", data.rstrip(b"\r\n"))


class DoorDir:
    """A temporary directory laid out as a BBS lays out a door."""

    DATA_FILES = ("tumbler.ans", "tbinstru.dat")

    def __init__(self, copy_data=True):
        self.path = tempfile.mkdtemp(prefix="tumbler-e2e-", dir=temp_root())
        if copy_data:
            for name in self.DATA_FILES:
                src = os.path.join(data_dir(), name)
                if os.path.exists(src):
                    shutil.copy(src, os.path.join(self.path, name))

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        with open(self.file(name), "wb") as f:
            f.write(data)
        return self.file(name)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.file(name))

    def find(self, name):
        """The files on disk whose names match `name` without regard to case."""
        return sorted(n for n in os.listdir(self.path) if n.lower() == name.lower())

    def read_any_case(self, name):
        """Contents of the one file named `name` in any letter case."""
        found = self.find(name)
        if len(found) != 1:
            raise AssertionError("expected one file %s in any case, found %r (dir: %r)"
                                 % (name, found, sorted(os.listdir(self.path))))
        return self.read(found[0])

    def write_config(self, drop_path, bbs="Test Board BBS", first="Joe", last="Sysop",
                     extra=(), name="door.cfg", line_end=CRLF):
        """The door's configuration file: drop-file path, BBS name, sysop's names."""
        return self.write(name, encode_lines([drop_path, bbs, first, last] + list(extra),
                                             line_end))

    def write_door_sys(self, name="DOOR.SYS", line_end=CRLF, lines=None, **overrides):
        data = encode_lines(lines if lines is not None else door_sys_lines(**overrides),
                            line_end)
        self.write(name, data)
        return data

    def door_sys_setup(self, drop_name="DOOR.SYS", config_drop="DOOR.SYS", **kw):
        """DOOR.SYS plus a configuration naming it; returns (config path, DOOR.SYS bytes)."""
        data = self.write_door_sys(name=drop_name, **kw)
        cfg = self.write_config(os.path.join(self.path, config_drop))
        return cfg, data

    def node_for_others(self, node="node1"):
        """A node directory that any user may write, its DOOR.SYS writable by any user
        too, and a configuration naming it; returns the configuration's path."""
        path = self.file(node)
        os.mkdir(path)
        os.chmod(path, 0o777)
        self.write_door_sys(name=node + "/DOOR.SYS")
        os.chmod(self.file(node + "/DOOR.SYS"), 0o666)
        return self.write_config(os.path.join(path, "DOOR.SYS"))

    def error_log(self):
        return self.read_any_case("LINTEL.ERR") if self.find("LINTEL.ERR") else b""

    def cleanup(self):
        if keep_temp():
            sys.stderr.write("kept %s\n" % self.path)
            return
        shutil.rmtree(self.path, ignore_errors=True)
