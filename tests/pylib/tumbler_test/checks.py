"""What the checks of the door's output share: the error log's line, the status
line's minutes, minutes of the day."""

import re


def log_line(code, location):
    """A pattern of one line of the error log; its group is the line's date."""
    return re.compile(r"Lintel: ERROR # %s in Line%s ON (\d\d-\d\d-\d{4}) AT \d\d:\d\d:\d\d\r\n"
                      % (" %d " % code, " %d " % location))


def time_left(lines):
    """The minutes left shown on the sysop's status line (screen row 25)."""
    return int(lines[24][69:73])


def minute_of(moment):
    """Minutes since midnight of a datetime or time."""
    return moment.hour * 60 + moment.minute


def today_dates(before, after):
    """The mm-dd-yyyy dates a record written between two datetimes may carry."""
    return {d.strftime("%m-%d-%Y") for d in (before, after)}
