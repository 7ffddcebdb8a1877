#!/usr/bin/env bash
# Makes doc/scores.png: the ANSI bulletin of `tumbler scores` as a BBS shows it, drawn
# by ansilove (a renderer of the BBS world: code page 437, the PC font and colours),
# for a door directory with a few games in its log.
#
# Usage: scripts/scores-picture.sh [tumbler binary]   (default build/tumbler)
# Needs ansilove; installs it through apt-get when root. Run by hand; the picture is
# committed.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
bin=$(realpath "${1:-build/tumbler}")
if ! command -v ansilove >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ansilove >/dev/null
  else
    echo "Missing package: ansilove (sudo apt-get install ansilove)" >&2
    exit 1
  fi
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
record() { printf '%s\r\n %s \r\n%s\r\n' "$1" "$2" "$3"; }
{
  record "Jane Caller" 310000 12-14-2026
  record "Ann Other" 1200000 12-15-2026
  record "Bob Smith" 640000 12-16-2026
  record "Jane Caller" 690000 12-18-2026
  record "Sysop Joe" 90000 12-19-2026
  record "Ann Other" 1530000 12-20-2026
} >"$dir/TBSCOR.DAT"
(cd "$dir" && "$bin" scores --format ansi >scores.ans)
ansilove -q -o "$root/doc/scores.png" "$dir/scores.ans" >/dev/null
echo "made doc/scores.png"
