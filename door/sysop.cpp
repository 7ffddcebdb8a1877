// Not built yet.
#include "door/sysop.h"
SysopKeyResult ServeSysopKey() { return SysopKeyResult::None; }
void SysopChat() {}
void DosShell() {}
void ToggleLocalDisplay() {}
