// The PC keyboard's scan codes (BIOS INT 16h). The console delivers an extended key
// as a zero byte and its scan code; KeyCode makes that the 16-bit code scan x 256.
#pragma once

#include <cstdint>

namespace pc_key {

constexpr uint8_t kF1 = 0x3B;  // F1 to F10 follow one another
constexpr uint8_t kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
constexpr uint8_t kF11 = 0x85, kF12 = 0x86;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kLeft = 0x4B, kCentre = 0x4C, kRight = 0x4D, kEnd = 0x4F,
                  kDown = 0x50, kPageDown = 0x51, kInsert = 0x52, kDelete = 0x53;
constexpr uint8_t kBackTab = 0x0F;
constexpr uint8_t kAlt1 = 0x78;  // Alt-1 to Alt-9 follow one another
constexpr uint8_t kAlt0 = 0x81;

// Alt-A to Alt-Z: the scan codes of the letter keys.
constexpr uint8_t kAltLetter[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};
constexpr uint8_t Alt(char letter) { return kAltLetter[letter - 'A']; }

// The 16-bit key code of an extended key.
constexpr uint16_t Code(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

constexpr uint16_t kEscape = 27;  // an ordinary key: its character code

}  // namespace pc_key
