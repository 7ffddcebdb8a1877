// The SSH side of the door server: OpenSSH's sshd runs `tumbler serve ssh` for each
// session (ForceCommand, or command= in authorized_keys) on the session's terminal. A
// guest is asked their name; a board's key names its tag (--board TAG), and the board
// names each caller on its command line, which sshd passes as SSH_ORIGINAL_COMMAND.
#pragma once

#include <string>
#include <string_view>

#include "server/rlogin.h"

// The caller's address: SSH_CONNECTION's first word ("" when there is none).
std::string SshClientAddress(std::string_view sshConnection);

// A board's command line, "[xtrn=CODE] HANDLE", as the rlogin handshake would carry
// it: the handle in the server-user field, the door's code as the terminal. Blanks in
// the handle are kept as one.
RloginHello SshBoardHello(std::string_view command);

// Under sshd's ForceCommand a key's own command= is not run, but with ExposeAuthInfo
// sshd names the key a session came in by (SSH_USER_AUTH's file: "publickey TYPE
// BASE64"). The key's line in `authorizedKeys` names its board as the line's
// command would (--board TAG): that tag, or "" for a key of no board or no key.
std::string BoardOfKey(std::string_view authInfo, std::string_view authorizedKeys);
