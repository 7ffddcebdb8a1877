#!/usr/bin/env bash
# Makes doc/board.png: a real game's board screen as a caller sees it, drawn by xterm
# on a virtual X display.
#
# The door runs as a BBS starts it (the DOOR.SYS example, COM1 = a pty). A small relay
# is the caller's side: it passes the door's code page 437 bytes to xterm as UTF-8,
# passes xterm's answers (the ANSI probe) and keys back, picks 1 at the menu, makes
# two moves, and holds the screen while it is captured.
#
# Usage: scripts/screenshot.sh [tumbler binary]   (default build/tumbler)
# Needs xterm, Xvfb, xwd and ImageMagick; installs them through apt-get when root.
# Run by hand once; the picture is committed.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
bin=$(realpath "${1:-build/tumbler}")
out=$root/doc/board.png
display_number=:77

need=(xterm xvfb x11-apps x11-utils imagemagick fonts-dejavu-core)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing packages: ${missing[*]} (sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
fi
[ -x "$bin" ] || { echo "no tumbler binary at $bin (make it with: make build)" >&2; exit 1; }

work=$(mktemp -d /tmp/tumbler-shot-XXXXXX)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The door directory, laid out as the README says.
door=$work/door
mkdir -p "$door"
cp data/tumbler.ans data/tbinstru.dat "$door/"
cp -r examples "$door/examples"

cat > "$work/caller.py" <<'EOF'
import os, pty, select, subprocess, sys, time

door, binary, ready = sys.argv[1], sys.argv[2], sys.argv[3]
master, slave = pty.openpty()
env = dict(os.environ, COM1=os.ttyname(slave))
proc = subprocess.Popen([binary, "examples/doorsys/door.cfg"], cwd=door, env=env,
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, start_new_session=True)
os.system("stty raw -echo")
seen = b""
script = [(b"Quit before playing", b"1"), (b"Switches correct", b"5\r"),
          (b"Switches correct", b"2\r")]
deadline = time.monotonic() + 40
while time.monotonic() < deadline:
    ready_fds, _, _ = select.select([master, 0], [], [], 0.1)
    if master in ready_fds:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        seen += data
        sys.stdout.buffer.write(data.decode("cp437").encode("utf-8"))
        sys.stdout.buffer.flush()
    if 0 in ready_fds:
        os.write(master, os.read(0, 1024))  # xterm's answer to the ANSI probe
    if script and seen.count(script[0][0]) > 0:
        marker, keys = script.pop(0)
        seen = seen[seen.index(marker) + len(marker):]
        time.sleep(1.0)
        os.write(master, keys)
    elif not script and not os.path.exists(ready):
        time.sleep(1.5)  # let the counted pauses end and the screen settle
        open(ready, "w").close()
proc.kill()
EOF

Xvfb "$display_number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
DISPLAY=$display_number LC_ALL=C.UTF-8 xterm -geometry 80x25+0+0 -fa 'DejaVu Sans Mono' -fs 13 \
  -bg black -fg '#aaaaaa' -b 0 -bw 0 +sb -u8 -xrm 'XTerm*cursorColor: black' \
  -e /usr/bin/python3 "$work/caller.py" "$door" "$bin" "$work/ready" &
xterm_pid=$!
for _ in $(seq 1 60); do
  [ -e "$work/ready" ] && break
  sleep 1
done
[ -e "$work/ready" ] || { echo "the game did not reach the board" >&2; exit 1; }
# The xterm window alone, not the whole virtual screen.
window=$(DISPLAY=$display_number xwininfo -root -tree | awk '/"xterm"/ {print $1; exit}')
DISPLAY=$display_number xwd -silent -id "$window" | convert xwd:- png:"$out"
kill "$xterm_pid" 2>/dev/null || true
echo "wrote $out"
