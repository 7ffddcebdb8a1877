// Text helpers shared by every layer. Text is code page 437
// bytes: only the ASCII letters have a case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string Upper(std::string_view s);

// Blanks only; tabs and control bytes stay.
std::string TrimBlanks(std::string_view s);
std::string TrimLeadingBlanks(std::string_view s);
std::string TrimTrailingBlanks(std::string_view s);

// A text from a caller or a far board as it may be logged or printed: each control
// byte (0-31 and 127) shown as \xNN, so it can neither end the line it is on nor act on
// the reader's terminal. Every other byte stays (code page 437 letters included).
std::string EscapeControls(std::string_view text);

// BASIC's MID$: up to `n` characters from 1-based `start`, empty where the text is
// too short.
std::string Mid(const std::string& s, size_t start, size_t n);

// The last two digits, always two characters: a negative value wraps (-1 is "99"),
// so a fixed-width date or time field never grows.
std::string TwoDigits(int v);

// BASIC's STR$ of a whole number: a blank where a negative one has its minus sign.
std::string SignedText(int64_t v);

// The lines of a DOS text file: it ends at its first Ctrl-Z; CR LF or LF alone ends
// a line, a CR anywhere else is part of it; an unended last line counts. At most
// `most` lines are taken.
std::vector<std::string> SplitLines(std::string_view text, size_t most = SIZE_MAX);

// The configuration file's older rule, which sysops' files already rely on: a Ctrl-Z
// is data, and an unended last line loses its CR as every other line does.
std::vector<std::string> SplitConfigLines(std::string_view text);
