#include "serial/serial.h"

#include <algorithm>
#include <chrono>

#include "base/failures.h"
#include "serial/line_devices.h"
#include "serial/position_report.h"

namespace {

LineFactory factory;
std::unique_ptr<LineDevice> device;
std::string openError;
std::string received;  // bytes taken from the device, not yet read
size_t readPos = 0;
// Output collected since the door last waited: a screen goes out in one write.
std::string pending;
constexpr size_t kPendingLimit = 16 * 1024;
bool carrierGone = false;
bool eventEnabled = false;
bool eventRaised = false;
LineCharset charset = LineCharset::Cp437;
Utf8Decoder decoder;
bool dropReports = true;
// Where the start of a position report waits for its rest, and when it last grew.
// A late report can come in pieces (a slow line sends a byte every 33 ms at 300 bps,
// a network splits it); it is held while its pieces keep coming, and let through as
// keys once none has come for this long.
constexpr double kReportPieceSeconds = 2.0;
size_t heldAt = std::string::npos;
size_t heldSize = 0;
double heldSince = 0;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
std::function<double()> holdClock = SteadySeconds;

// What line entry's last wait saw of the line, since when the line was read once.
enum class News { Unknown, Ready, Quiet } news = News::Unknown;

// The carrier as the last wait left it needs no look of its own.
bool CarrierKnown() { return news != News::Unknown && device && device->PollShowsHangUp(); }

void Raise() {
  carrierGone = true;
  if (eventEnabled) eventRaised = true;
}

void Pump() {
  if (!device || carrierGone || news == News::Quiet) return;
  if (readPos > 4096 && readPos * 2 > received.size()) {
    received.erase(0, readPos);
    readPos = 0;
  }
  const size_t from = received.size();
  const bool up = device->Receive(received);
  if (charset == LineCharset::Utf8) DecodeUtf8(decoder, received, from);
  if (!up) carrierGone = true;
  if (news == News::Ready) news = News::Quiet;
}

bool SendToLine(std::string_view bytes) {
  auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  if (charset != LineCharset::Utf8 || std::none_of(bytes.begin(), bytes.end(), high)) return device->Send(bytes);
  return device->Send(Cp437ToUtf8(bytes));
}

}  // namespace

void SetLineFactory(LineFactory f) { factory = std::move(f); }

void SerialFlush() {
  if (pending.empty() || !device) {
    pending.clear();
    return;
  }
  std::string out;
  out.swap(pending);
  // After SIGHUP/SIGTERM nothing more goes out: the BBS has hung up.
  if (carrierGone || SerialHangupSignalled() || !SendToLine(out)) Raise();
}

size_t SerialPendingBytes() { return pending.size(); }

int SerialOpen(int16_t port, int16_t /*irq*/, int16_t /*dataBits*/, int16_t /*parity*/, int32_t /*speed*/,
               int16_t /*flowControl*/) {
  SerialClose();
  news = News::Unknown;
  openError.clear();
  carrierGone = false;
  eventRaised = false;
  device = factory ? factory(port, openError) : OpenRealLine(port, openError);
  if (!device) {
    if (openError.empty()) openError = "the port could not be opened";
    return kDeviceUnavailable;
  }
  return 0;
}

const std::string& SerialOpenError() { return openError; }

void SerialClose() {
  news = News::Unknown;
  if (!device) return;
  SerialFlush();
  device->Close();
  device.reset();
  received.clear();
  readPos = 0;
  heldAt = std::string::npos;
}

void SerialCloseForReopen() {
  if (!device) return;
  SerialFlush();
  // Input already taken stays for the reopened line: the caller's keys are not lost.
  news = News::Unknown;
  Pump();
  device->Park();
  device.reset();
}

bool SerialIsOpen() { return device != nullptr; }

void SerialSendString(std::string_view bytes) {
  if (!device) return;
  if (carrierGone || SerialHangupSignalled()) {
    pending.clear();
    Raise();
    return;
  }
  pending.append(bytes);
  if (pending.size() >= kPendingLimit) SerialFlush();
}

int16_t SerialReadByte() {
  for (;;) {
    if (readPos >= received.size()) Pump();
    if (readPos >= received.size()) return 0;
    if (dropReports && received[readPos] == '\x1b') {
      const int n = PositionReportAt(std::string_view(received).substr(readPos));
      if (n > 0) {
        readPos += static_cast<size_t>(n);
        continue;
      }
      if (n < 0) {
        const size_t before = received.size();
        Pump();
        if (received.size() != before) continue;
        const double now = holdClock();
        if (heldAt != readPos || heldSize != received.size()) {
          heldAt = readPos;
          heldSize = received.size();
          heldSince = now;
          return 0;
        }
        if (now - heldSince < kReportPieceSeconds) return 0;
      }
    }
    heldAt = std::string::npos;
    return static_cast<unsigned char>(received[readPos++]);
  }
}

double SerialHoldSeconds() {
  if (heldAt == std::string::npos) return -1;
  const double left = kReportPieceSeconds - (holdClock() - heldSince);
  return left > 0 ? left : 0;
}

void SerialSetClock(std::function<double()> seconds) {
  holdClock = seconds ? std::move(seconds) : std::function<double()>(SteadySeconds);
}

void SerialDropPositionReports(bool on) {
  dropReports = on;
  heldAt = std::string::npos;
}

int16_t SerialDataWaiting() {
  if (readPos >= received.size()) Pump();
  if (device && (carrierGone || SerialHangupSignalled() || (!CarrierKnown() && !device->CarrierPresent()))) {
    Raise();
    return 0;
  }
  return readPos < received.size() ? 1 : 0;
}

void SerialFlushInput() {
  news = News::Unknown;  // what waits in the line goes too
  Pump();
  received.clear();
  readPos = 0;
  decoder = Utf8Decoder{};
  heldAt = std::string::npos;
}

int16_t SerialCarrierLost() {
  if (!device) return 0;
  if (SerialHangupSignalled()) carrierGone = true;
  if (carrierGone) return 1;
  if (!CarrierKnown() && !device->CarrierPresent()) carrierGone = true;
  return carrierGone ? 1 : 0;
}

void SerialSetCharset(LineCharset c) {
  charset = c;
  decoder = Utf8Decoder{};
}

LineCharset SerialCharset() { return charset; }

void SerialSetDtr(int16_t on) {
  SerialFlush();
  if (device) device->SetDtr(on != 0);
}

int SerialPollFd() { return device ? device->PollFd() : -1; }

void SerialNoteWake(bool lineReady) { news = lineReady ? News::Ready : News::Quiet; }

void SerialForgetWake() { news = News::Unknown; }

void SerialEnableCarrierEvent(bool on) {
  eventEnabled = on;
  if (!on) eventRaised = false;
}

bool SerialCarrierEventEnabled() { return eventEnabled; }

bool SerialTakeCarrierEvent() {
  if (!eventRaised) return false;
  eventRaised = false;
  eventEnabled = false;  // not raised again while its handler runs
  return true;
}
