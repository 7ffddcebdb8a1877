"""What the checks of the door's output share: the error log's line, the status
line's minutes, the board's switches and score, minutes of the day."""

import datetime
import re
import time


def log_line(code, location):
    """A pattern of one line of the error log; its group is the line's date."""
    return re.compile(r"Lintel: ERROR # %s in Line%s ON (\d\d-\d\d-\d{4}) AT \d\d:\d\d:\d\d\r\n"
                      % (" %d " % code, " %d " % location))


def time_left(lines):
    """The minutes left shown on the sysop's status line (screen row 25)."""
    return int(lines[24][69:73])


def clear_of_the_minute_change(latest_second):
    """Waits till the clock stands at most at `latest_second` of its minute: the time
    left drops by one at a new minute, so a check of it must not straddle one."""
    while datetime.datetime.now().second > latest_second:
        time.sleep(0.2)


def clear_of_the_status_refresh(quiet):
    """Waits till the next `quiet` seconds hold none of the door's status-line refreshes:
    at every 30th and every 181st second of the day it redraws both rows, at each
    pass of that second, and so takes the sysop's key legend away as soon as it shows."""
    while True:
        now = datetime.datetime.now()
        second = now.hour * 3600 + now.minute * 60 + now.second
        into = now.second % 30 + now.microsecond / 1e6
        if 1.5 <= into <= 30 - quiet and all((second + k) % 181 != 0 for k in range(quiet + 2)):
            return
        time.sleep(0.1)


# The columns of the nine switches' labels on the board.
SWITCH_COLUMNS = [11 + 7 * i for i in range(9)]


def switches(lines):
    """The nine switches as the board shows them: True for ON."""
    return [lines[8][c - 1:c + 1] == "ON" for c in SWITCH_COLUMNS]


def labels_complete(lines):
    """Every switch shows exactly one label, as once the board is drawn."""
    return all((lines[8][c - 1:c + 1] == "ON") != (lines[10][c - 1:c + 2] == "OFF")
               for c in SWITCH_COLUMNS)


def board_score(lines):
    """The score as the board shows it (row 17), "" while it is blank."""
    return lines[16][51:59].strip()


def minute_of(moment):
    """Minutes since midnight of a datetime or time."""
    return moment.hour * 60 + moment.minute


def today_dates(before, after):
    """The mm-dd-yyyy dates a record written between two datetimes may carry."""
    return {d.strftime("%m-%d-%Y") for d in (before, after)}
