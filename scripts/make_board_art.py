#!/usr/bin/env python3
"""Writes data/tumbler.ans, the board art the game draws under every board.

The game writes its fields over this picture, so every cell it uses is left blank
here (black background): row 4 columns 20-47 (GAME OVER), row 5 from column 43
(the BBS name), rows 9 and 11 at the nine switch columns 11, 18, ..., 67 (ON/OFF),
row 13 columns 28-55 (the count), row 16 from column 53 (caller), rows 17-19 from
column 52 (score and totals), row 18 columns 23-33 (the move prompt), row 20
columns 5-25 (board number) and from column 53 (best player).

Every line starts with an absolute cursor position, so the picture lands in place
whether it is sent raw or line by line, and nothing is written into column 80 of
the last row (a console would scroll). The first line holds ESC "[s", which makes
the door send the file raw. Code page 437, CR LF line ends.

Usage: scripts/make_board_art.py [output]   (default data/tumbler.ans)
"""
import sys
from pathlib import Path

ESC = "\x1b"
ROWS, COLS = 22, 80
SWITCH_COLUMNS = [11 + 7 * i for i in range(9)]

# PC colours as ANSI SGR: (bold, colour) for the 16 foregrounds.
SGR = {
    "blue": "0;34", "cyan": "0;36", "grey": "0;37", "brown": "0;33",
    "lblue": "1;34", "lcyan": "1;36", "white": "1;37", "yellow": "1;33",
    "lred": "1;31", "dgrey": "1;30", "lgreen": "1;32",
}

# Code page 437 frame characters.
DH, DV = "\xcd", "\xba"                          # double horizontal, vertical
DTL, DTR, DBL, DBR = "\xc9", "\xbb", "\xc8", "\xbc"
TEE_L, TEE_R = "\xc7", "\xb6"                    # double vertical with single right/left
SH, SV = "\xc4", "\xb3"                          # single horizontal, vertical
STL, STR, SBL, SBR = "\xda", "\xbf", "\xc0", "\xd9"
SHADE, BULLET = "\xb0", "\xfe"


class Canvas:
    def __init__(self):
        self.cells = [[(" ", "grey") for _ in range(COLS + 1)] for _ in range(ROWS + 1)]

    def put(self, row, col, text, colour):
        for i, ch in enumerate(text):
            if 1 <= col + i <= COLS:
                self.cells[row][col + i] = (ch, colour)

    def lines(self):
        out = []
        for row in range(1, ROWS + 1):
            last = COLS if row < 23 else COLS - 1
            parts = [f"{ESC}[{row};1H"]
            if row == 1:
                parts.insert(0, f"{ESC}[s")
            colour = None
            for col in range(1, last + 1):
                ch, c = self.cells[row][col]
                if c != colour:
                    parts.append(f"{ESC}[{SGR[c]};40m")
                    colour = c
                parts.append(ch)
            parts.append(f"{ESC}[0m")
            out.append("".join(parts))
        return out


def draw():
    cv = Canvas()
    frame = "blue"
    cv.put(1, 1, DTL + DH * 78 + DTR, frame)
    for row in range(2, ROWS):
        cv.put(row, 1, DV, frame)
        cv.put(row, COLS, DV, frame)
    cv.put(ROWS, 1, DBL + DH * 78 + DBR, frame)
    for row in (3, 15):
        cv.put(row, 1, TEE_L + SH * 78 + TEE_R, frame)

    title = "T  U  M  B  L  E  R"
    start = 41 - len(title) // 2
    cv.put(2, 3, SHADE * (start - 7), "blue")
    cv.put(2, start + len(title) + 4, SHADE * (78 - start - len(title) - 3), "blue")
    cv.put(2, start, title, "yellow")

    label = "Live from the switchboard of"
    cv.put(5, 42 - len(label), label, "cyan")

    # The switch panel: the nine levers between the ON row and the OFF row.
    left, right = SWITCH_COLUMNS[0] - 4, SWITCH_COLUMNS[-1] + 7
    cv.put(8, left, STL + SH * (right - left - 1) + STR, "lblue")
    cv.put(12, left, SBL + SH * (right - left - 1) + SBR, "lblue")
    for row in (9, 10, 11):
        cv.put(row, left, SV, "lblue")
        cv.put(row, right, SV, "lblue")
    cv.put(9, left + 1, "up", "dgrey")
    cv.put(11, left + 1, "dn", "dgrey")
    for n, col in enumerate(SWITCH_COLUMNS, start=1):
        cv.put(10, col, "[", "dgrey")
        cv.put(10, col + 1, str(n), "white")
        cv.put(10, col + 2, "]", "dgrey")
    cv.put(7, 28, "Find the hidden setting!", "lcyan")
    cv.put(13, 26, BULLET, "lgreen")
    cv.put(13, 57, BULLET, "lgreen")

    # The standings, labels ending in column 50; the game writes from column 52.
    for row, text in ((16, "Caller:"), (17, "Score this game:"), (18, "Your total:"),
                      (19, "Best total:"), (20, "Best player:")):
        cv.put(row, 51 - len(text), text, "cyan")
    cv.put(18, 11, "Your move:", "yellow")

    help_text = "Type switch numbers 1-9 (e.g. 159) and ENTER.  Q quits.  A move costs 10000."
    cv.put(21, 41 - len(help_text) // 2, help_text, "grey")
    return cv


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "data" / "tumbler.ans"
    text = "\r\n".join(draw().lines()) + "\r\n"
    target.write_bytes(text.encode("latin-1"))


if __name__ == "__main__":
    main()
