// The door's own copy of the caller's 23 output rows. Every output routine draws
// into it as into the local console, and also while the local display is off, so
// that chat and the shell can give both screens back as they were.
#pragma once

#include "dropfile/caller_record.h"
#include "platform/console.h"
#include "platform/screen.h"

platform::Screen& CallerScreen();

// `draw` on the copy, and on the local console while its display is on.
template <class Draw>
void DrawOutput(Draw&& draw) {
  draw(CallerScreen());
  if (caller.localDisplay == -1) draw(platform::LocalScreen());
}

// The copy's rows 1-23 on the local console, its cursor at the caller's cursor.
void ShowCallerScreenLocally();

// The copy drawn again to an ANSI caller (cells, colours, cursor) and, while the
// local display is on, to the local console.
void RedrawCallerScreen();
