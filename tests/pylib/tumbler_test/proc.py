"""Looking at a running program through /proc."""

import os
import re
import time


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


def descendants(pid):
    """The processes below `pid` now, children first."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue  # ended meanwhile
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(0), []):
            found.append(child)
            todo.append(child)
    return found


def program_of(pid):
    """The file name of the program `pid` runs ("" once it is gone)."""
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid))
    except OSError:
        return ""


def without_com_ports(env=None):
    """The environment of a door start: ours without any COMn and without a character
    set a developer's shell may have chosen, then `env` on top."""
    full = {k: v for k, v in os.environ.items()
            if not re.fullmatch(r"COM\d", k) and k != "TUMBLER_CHARSET"}
    full.update(env or {})
    return full


def wchan(pid):
    """Where in the kernel the process sleeps ("" while it runs, or once it is gone)."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            text = f.read().strip()
    except OSError:
        return ""
    return "" if text == "0" else text


# Where a program sleeps that waits for a key or a time-out.
POLLING = ("poll_schedule_timeout", "do_sys_poll", "do_select", "do_epoll_wait", "ep_poll",
           "hrtimer_nanosleep")


def wait_asleep_in(pid, names=POLLING, timeout=10.0, what=None):
    """Waits until the process sleeps in the kernel at one of `names` (wchan names,
    taken as prefixes): a condition on what it waits for, where no screen shows it."""
    deadline = time.monotonic() + timeout
    while True:
        at = wchan(pid)
        if any(at.startswith(n) for n in names):
            return at
        if time.monotonic() > deadline or not alive(pid):
            raise AssertionError("process %d never waited %s (last in %r)"
                                 % (pid, what or "in %s" % ", ".join(names), at))
        time.sleep(0.02)


def open_files(pid):
    """The real paths of the files the process has open."""
    folder = "/proc/%d/fd" % pid
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    found = []
    for n in names:
        try:
            found.append(os.path.realpath(os.readlink(os.path.join(folder, n))))
        except OSError:
            pass
    return found
