// A UTF-8 caller's bytes through the serial kit's decoder.
// Input: a piece-size byte, then the caller's bytes, delivered to the line piece by
// piece and read by the door a byte at a time.
// Invariants: what the door reads is the same whatever the pieces (a character split
// across reads is kept until whole); every ASCII byte the caller sent arrives, in
// order, and no byte arrives that was not a whole character, so malformed bytes cost
// nothing but themselves; what arrives, sent back as UTF-8, decodes to itself; and
// after any input a cursor position report arrives whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_door.h"
#include "serial/charset.h"
#include "serial/serial.h"

namespace {

// Delivers `bytes` in pieces of `piece` bytes, reading all that waits after each.
std::string ThroughTheKit(testing_support::DoorHarness& h, const std::string& bytes, size_t piece) {
  std::string got;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    h.line.incoming += bytes.substr(at, piece);
    while (SerialDataWaiting() != 0) got += static_cast<char>(SerialReadByte());
  }
  return got;
}

std::string Ascii(const std::string& s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  return out;
}

// Bytes that can begin a character of two to four bytes.
size_t LeadBytes(const std::string& s) {
  size_t n = 0;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xC2 && b <= 0xF4) ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 16;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  testing_support::DoorHarness& h = fuzz_support::FreshDoor();
  h.SetUpRemoteCaller();
  // The decoder alone, as the probe reads its answer: no position report is dropped.
  SerialDropPositionReports(false);
  SerialSetCharset(LineCharset::Utf8);
  const std::string pieces = ThroughTheKit(h, bytes, piece);
  const std::string report = ThroughTheKit(h, "\x1b[12;40R", 3);

  SerialSetCharset(LineCharset::Utf8);  // a fresh decoder
  const std::string whole = ThroughTheKit(h, bytes, bytes.size() + 1);
  FUZZ_CHECK(pieces == whole, "pieces of " + std::to_string(piece) + " read otherwise");
  FUZZ_CHECK(Ascii(whole) == Ascii(bytes), "ASCII bytes lost or added");
  FUZZ_CHECK(whole.size() - Ascii(whole).size() <= LeadBytes(bytes), "more characters than began");
  FUZZ_CHECK(report == "\x1b[12;40R", "the report after the input came out as " + report);

  std::string back = Cp437ToUtf8(whole);
  Utf8Decoder d;
  DecodeUtf8(d, back, 0);
  FUZZ_CHECK(back == whole, "a byte read does not survive its way out and back");
  SerialSetCharset(LineCharset::Cp437);
  SerialDropPositionReports(true);
  return 0;
}
