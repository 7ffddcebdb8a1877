// The sysop's keys at the local keyboard, chat and the shell.
#pragma once
#include <cstdint>

enum class SysopKeyResult { None, EndEntryWithNewLine, EndEntryWithoutNewLine };

// Acts on caller.keyCode by the key table. Only local keys come here.
SysopKeyResult ServeSysopKey();
void SysopChat();
void DosShell();
void ToggleLocalDisplay();
