// A terminal's answer to a cursor-position request (ESC [ row ; column R, ECMA-48
// CPR) that comes after the door has stopped waiting for it is no key.
#pragma once

#include <string_view>

// At the start of `bytes`: the length of a complete report, 0 when the bytes are
// none, -1 when they are the start of one and more must come to tell.
int PositionReportAt(std::string_view bytes);
