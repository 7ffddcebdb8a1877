"""Looking at a running program through /proc."""

import os
import re


def alive(pid):
    """True while `pid` runs (a zombie counts as gone)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[-1][:1] != "Z"
    except OSError:
        return False


def cpu_seconds(pid):
    """CPU seconds used so far by every thread of `pid`."""
    total = 0
    task_dir = "/proc/%d/task" % pid
    for t in os.listdir(task_dir):
        try:
            with open(os.path.join(task_dir, t, "schedstat")) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def without_com_ports(env=None):
    """The environment of a door start: ours without any COMn, then `env` on top."""
    full = {k: v for k, v in os.environ.items() if not re.fullmatch(r"COM\d", k)}
    full.update(env or {})
    return full
