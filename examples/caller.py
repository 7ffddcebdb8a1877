#!/usr/bin/env python3
"""A caller's terminal for trying the door without a board.

Makes a pty, prints its name (give it to the door as COM1=...), and then is the
caller: what the door sends in code page 437 is shown here in UTF-8, and what is
typed here goes to the door. The terminal's answer to the door's ANSI probe goes
back as it is. Ctrl-] leaves.
"""

import errno
import os
import select
import sys
import termios
import time
import tty

QUIT = b"\x1d"  # Ctrl-]


def main():
    master, slave = os.openpty()
    print("The caller's line is %s: start the door with COM1=%s" % (os.ttyname(slave),
                                                                     os.ttyname(slave)))
    print("Ctrl-] leaves.")
    # Let go of our end of the line: the door opens it by name; until then, and after
    # the door lets go, reading the master fails with EIO.
    os.close(slave)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    out = sys.stdout.buffer
    try:
        while True:
            ready, _, _ = select.select([master, 0], [], [], 0.2)
            if 0 in ready:
                keys = os.read(0, 1024)
                if QUIT in keys:
                    return
                try:
                    os.write(master, keys.decode("utf-8", "replace").encode("cp437", "replace"))
                except OSError:
                    pass  # no door on the line yet
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError as e:
                    if e.errno != errno.EIO:
                        raise
                    time.sleep(0.2)  # nobody on the other end
                    continue
                out.write(data.decode("cp437").encode("utf-8"))
                out.flush()
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
        print()


if __name__ == "__main__":
    main()
