// The caller's name as a door server gives it to the door: code page 437, letters,
// digits and a little punctuation, blanks squeezed, never empty, and short enough for
// every field it goes to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The board's Player field and a PCBoard name both hold 25.
constexpr size_t kCallerNameLimit = 25;
// "[TAG]": the board's tag in front of its callers' names, at most this long inside
// the brackets.
constexpr size_t kBoardTagLimit = 8;

// Whether a code page 437 byte may stand in a name: A-Z, a-z, 0-9, blank, ". , _ -"
// (the telnet wrapper's set), and the accented letters of code page 437. Brackets
// never do, so a caller cannot pass for another board's.
bool NameCharacter(uint8_t ch);

// What the caller typed (code page 437), cleaned: characters outside the set dropped,
// blanks squeezed and trimmed, cut to `limit`; "Guest" when nothing is left.
std::string CleanCallerName(std::string_view typed, size_t limit = kCallerNameLimit);

// A tag is 1 to kBoardTagLimit letters and digits.
bool ValidBoardTag(std::string_view tag);

// The name of a board's caller in the score files: "[TAG]handle", the handle cleaned
// and cut so that the whole fits kCallerNameLimit.
std::string BoardCallerName(std::string_view tag, std::string_view handle);

// A "[TAG]" at the start of `name`: the tag and what follows it. false when there is
// no well-formed tag.
bool SplitBoardTag(std::string_view name, std::string& tag, std::string& rest);
