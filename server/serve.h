// The door server front end: `tumbler serve rlogin` and `tumbler serve telnet`, started
// by inetd, xinetd or a systemd socket with the caller's connection on standard input,
// in the door directory. `tumbler serve pane DIR` is its own step inside a tmux
// session when the sysop watches.
#pragma once

// argv after "serve". The exit code. `loadSettings` reads the settings file for a
// connection as the door does, reporting its faults as the door reports failures.
int ServeCommand(int argc, char** argv, bool (*loadSettings)());
