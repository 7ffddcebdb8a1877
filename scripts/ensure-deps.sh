#!/usr/bin/env bash
# Installs the Debian packages a build needs when they are missing.
# Usage: ensure-deps.sh [build|test|sanitize|bench|fuzz|package]
set -eu
need=(cmake g++ make libncurses-dev pkgconf libsodium-dev)
case "${1:-build}" in
  # The door server's tests run the telnet and rlogin clients; the package test dpkg
  # and lintian; the install test logrotate on the logrotate snippet; the scores test
  # chromium (the web page) and ansilove (the bulletin); the browser test websockify,
  # chromium and a font with the box characters; the league test binkd, and Python's
  # Ed25519 to sign packets of its own; the probe test libvterm as a second terminal; the
  # SSH test a private sshd and the ssh client; the boards' test fail2ban-regex on the
  # refused logins.
  test) need+=(libgtest-dev python3 python3-pyte libvterm-dev tmux inetutils-telnet rsh-redone-client dpkg-dev file
               lintian logrotate chromium ansilove websockify fonts-dejavu-core binkd python3-cryptography
               openssh-server openssh-client fail2ban) ;;
  bench) need+=(libbenchmark-dev python3 python3-pyte python3-cryptography tmux gdb strace) ;;
  sanitize) need+=(libgtest-dev python3 python3-pyte tmux clang libclang-rt-dev) ;;
  fuzz) need+=(libgtest-dev clang libclang-rt-dev ninja-build) ;;
  package) need+=(dpkg-dev file) ;;
esac
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y --no-install-recommends "${missing[@]}"; }
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
