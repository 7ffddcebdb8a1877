"""Driving the real tumbler binary as a BBS would, for the end-to-end tests, the fault
runs and the benchmarks. See tests/pylib/README.md.

Environment: TUMBLER_BIN (the binary), TUMBLER_DATA (the data folder); set
TUMBLER_E2E_KEEP=1 to keep the temporary directories for a look afterwards.
"""

from .checks import (board_score, clear_of_the_minute_change, clear_of_the_status_refresh,
                     labels_complete, log_line, minute_of, switches, time_left, today_dates)
from .console import SysopConsole, have_tmux
from .files import (CRLF, DOOR_SYS_DEFAULT, DoorDir, byte_lines, door_sys_lines,
                    encode_lines, numbered_lines, split_crlf)
from .guide import guide_block, guide_links, guide_pages, guide_text, heading_anchors
from .launch import (Caller, ConsoleDoor, ShellCaller, SocketCaller, console_call, door_sys_call,
                     door_sys_console_call, run_door)
from .line import CallerScreen, CallerStream, LineEnd, matches, screen_text
from .paths import ROOT, data_dir, keep_temp, temp_root, tumbler_bin
from .proc import (POLLING, alive, cpu_seconds, descendants, open_files, program_of, wait_asleep_in,
                   wchan, without_com_ports)
