"""fail2ban-regex with the shipped filter (examples/fail2ban) over what the door server
logged, as rsyslog would have written it to /var/log/syslog."""

import os
import re
import shutil
import subprocess
import tempfile

from .paths import ROOT, temp_root

FAIL2BAN_REGEX = shutil.which("fail2ban-regex")
COMMON_CONF = "/etc/fail2ban/filter.d/common.conf"
FILTER = os.path.join(ROOT, "examples", "fail2ban", "filter.d", "tumbler.conf")


def available():
    return bool(FAIL2BAN_REGEX) and os.path.exists(COMMON_CONF)


def as_syslog_file(datagram):
    m = re.match(r"<\d+>(\w{3} [ \d]\d \d\d:\d\d:\d\d) (.*)$", datagram, re.S)
    if not m:
        raise AssertionError("not a syslog datagram: %r" % datagram)
    return "%s testhost %s" % (m.group(1), m.group(2).rstrip("\n"))


def matched(datagrams):
    """(lines read, the lines the filter matched)."""
    work = tempfile.mkdtemp(prefix="tumbler-f2b-", dir=temp_root())
    try:
        # The filter includes common.conf, which fail2ban finds beside it.
        os.mkdir(os.path.join(work, "filter.d"))
        os.symlink(COMMON_CONF, os.path.join(work, "filter.d", "common.conf"))
        shutil.copy(FILTER, os.path.join(work, "filter.d", "tumbler.conf"))
        logfile = os.path.join(work, "syslog")
        with open(logfile, "w") as f:
            f.write("".join(as_syslog_file(d) + "\n" for d in datagrams))
        r = subprocess.run([FAIL2BAN_REGEX, "--print-all-matched", logfile,
                            os.path.join(work, "filter.d", "tumbler.conf")],
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            raise AssertionError("fail2ban-regex: %s%s" % (r.stdout, r.stderr))
        m = re.search(r"Lines: (\d+) lines, \d+ ignored, (\d+) matched", r.stdout)
        if not m:
            raise AssertionError(r.stdout)
        block = r.stdout.split("Matched line(s):", 1)
        lines = re.findall(r"^\|  (.*)$", block[1].split("`-", 1)[0], re.M) if len(block) > 1 else []
        return int(m.group(1)), lines
    finally:
        shutil.rmtree(work, ignore_errors=True)


def jail_test():
    """fail2ban-client's test of the system's configuration with the shipped filter and
    jail added (and the system's own jails off): (passed, what it said)."""
    client = shutil.which("fail2ban-client")
    if not client:
        return False, "no fail2ban-client"
    work = tempfile.mkdtemp(prefix="tumbler-f2b-", dir=temp_root())
    try:
        conf = os.path.join(work, "fail2ban")
        shutil.copytree("/etc/fail2ban", conf, symlinks=True)
        for name in os.listdir(os.path.join(conf, "jail.d")):
            os.unlink(os.path.join(conf, "jail.d", name))
        shutil.copy(FILTER, os.path.join(conf, "filter.d", "tumbler.conf"))
        shutil.copy(os.path.join(ROOT, "examples", "fail2ban", "jail.d", "tumbler.conf"),
                    os.path.join(conf, "jail.d", "tumbler.conf"))
        r = subprocess.run([client, "-c", conf, "-t"], capture_output=True, text=True, timeout=120)
        return r.returncode == 0, r.stdout + r.stderr
    finally:
        shutil.rmtree(work, ignore_errors=True)
