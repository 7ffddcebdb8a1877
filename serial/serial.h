// The serial-port kit: the caller's line as the door's routines use it. Behind it
// sits a line device chosen by the COMn environment variable: a tty (serial port or
// pty), the standard input/output ("-") or an inherited descriptor ("fd:N").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "serial/charset.h"

// One open connection to the caller.
class LineDevice {
 public:
  virtual ~LineDevice() = default;
  // Writes all of `bytes` (retrying short writes, honouring XOFF); false when the
  // carrier is gone.
  virtual bool Send(std::string_view bytes) = 0;
  // Moves whatever has arrived into `buffer` without waiting; false on hang-up.
  virtual bool Receive(std::string& buffer) = 0;
  virtual bool CarrierPresent() = 0;
  virtual void SetDtr(bool on) = 0;
  virtual int PollFd() const = 0;  // readable when input or a hang-up is waiting
  // Whether a poll of PollFd() shows every loss of the carrier (a hang-up), so that
  // after a poll that showed nothing, the carrier needs no look of its own.
  virtual bool PollShowsHangUp() const { return true; }
  // Releases the line without hanging up, its settings given back.
  virtual void Close() = 0;
  // Lets go of the line for the time watch's reopen: the settings stay the door's
  // and what the caller sends meanwhile waits in the line.
  virtual void Park() { Close(); }
};

// Builds the device for port 1-4; on failure returns nullptr and a message.
using LineFactory = std::function<std::unique_ptr<LineDevice>(int port, std::string& error)>;
void SetLineFactory(LineFactory factory);  // empty: the real one (COMn variables)

// 0 when the port is open, else an error code (68 device unavailable, 53, 70, ...);
// `SerialOpenError()` then tells why.
int SerialOpen(int16_t port, int16_t irq, int16_t dataBits, int16_t parity, int32_t speed, int16_t flowControl);
const std::string& SerialOpenError();
void SerialClose();  // harmless when not open
// The time watch's close: the line stays as the door set it, and input already
// received is kept for the next SerialOpen.
void SerialCloseForReopen();
bool SerialIsOpen();
// Collected, and sent in one piece by SerialFlush (also when a sound amount has
// gathered, at a close and before DTR changes).
void SerialSendString(std::string_view bytes);
// Sends what was collected; a carrier found gone raises the event as a send does.
void SerialFlush();
size_t SerialPendingBytes();
int16_t SerialReadByte();  // 0 when no byte waits; never waits
// On (the default): SerialReadByte drops every complete cursor-position report, and
// holds the start of one while its pieces keep coming (let through as keys when none
// came for 2 seconds). The terminal probe reads the report itself.
void SerialDropPositionReports(bool on);
// Seconds until a held start of a report is let through as keys (the door must look
// again then); -1 when nothing is held.
double SerialHoldSeconds();
// The clock of that hold, in seconds (empty: the steady clock); for tests.
void SerialSetClock(std::function<double()> seconds);
int16_t SerialDataWaiting();  // nonzero when a byte waits; 0 and the event when the carrier is gone
void SerialFlushInput();
int16_t SerialCarrierLost();  // nonzero when the carrier is down; 0 when no port is open
void SerialSetDtr(int16_t on);

// The caller's character set, kept across a reopening of the line. With Utf8,
// what is sent goes out as UTF-8 and what arrives is decoded into code page 437
// where the bytes meet the line; the rest of the door sees code page 437 only.
void SerialSetCharset(LineCharset charset);
LineCharset SerialCharset();

// Descriptors the door's waits should watch (-1 when none).
int SerialPollFd();

// What line entry's wait saw of the line's descriptor: input or a hang-up (ready),
// or nothing. Until the kit is told to forget it, a line that was quiet is not read
// and its carrier not looked at, and one that was ready is read once: a key costs
// the wait's poll and one read. Line entry forgets it before anything else waits.
void SerialNoteWake(bool lineReady);
void SerialForgetWake();

// The carrier-loss event: raised by a send or a test for waiting input that finds
// the carrier gone, while enabled; the door takes it at its next step.
void SerialEnableCarrierEvent(bool on);
bool SerialCarrierEventEnabled();
bool SerialTakeCarrierEvent();  // true once per raise

// SIGHUP and SIGTERM count as carrier loss; SIGPIPE is ignored. Installed once.
void SerialInstallSignalHandlers();
int SerialSignalFd();  // readable after such a signal (-1 before installation)
bool SerialHangupSignalled();
void SerialResetSignalled();  // for tests
