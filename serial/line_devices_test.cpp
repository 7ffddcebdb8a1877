// The real line devices on real ptys, socketpairs and pipes, mostly through the kit.
#include "serial/line_devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "serial/serial.h"

namespace {

// A pty pair; the test is the caller on the master side and holds no slave.
struct Pty {
  // -1 means no master is open, so CloseMaster can run twice: a test may hang up early and the
  // destructor then closes nothing.
  int master = -1;
  std::string slave;
  Pty() {
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process, which a
    // later hang-up would otherwise signal.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
    // Hand the line over cooked, the way a fresh login terminal is, with HUPCL.
    termios t{};
    tcgetattr(master, &t);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_oflag |= OPOST | ONLCR;
    t.c_iflag |= ICRNL;
    // Flow control starts switched off, so a test that finds IXON and IXOFF set knows that the
    // open did it.
    t.c_iflag &= ~(IXON | IXOFF);
    t.c_cflag |= HUPCL;
    tcsetattr(master, TCSANOW, &t);
  }
  ~Pty() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  termios Settings() const {
    termios t{};
    tcgetattr(master, &t);  // a master reports its slave's settings
    return t;
  }
};

// Everything `fd` delivers within `seconds`, stopping early once `want` bytes came.
std::string ReadFor(int fd, size_t want, double seconds) {
  // Each read takes up to 4096 bytes, so the result can be longer than `want`. Surplus bytes
  // therefore show up in the caller's comparison instead of being cut off.
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (got.size() < want && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of 20 ms lets the loop look at the deadline again. A timeout or an
    // interrupted poll just goes round once more.
    if (poll(&p, 1, 20) <= 0) continue;
    char b[4096];
    ssize_t n = read(fd, b, sizeof b);
    // End of file and errors, such as EIO from a master whose slave is gone, end the wait early
    // with whatever came before.
    if (n <= 0) break;
    got.append(b, static_cast<size_t>(n));
  }
  return got;
}

// errno of a non-blocking read on the master: EAGAIN while a slave is open, EIO
// once the last one has gone.
int MasterReadErrno(int master) {
  int flags = fcntl(master, F_GETFL);
  // O_NONBLOCK belongs to the open file description, so the old flags are put back below. Without
  // it the read would block for as long as a slave is open and silent.
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  char b[64];
  errno = 0;
  ssize_t n = read(master, b, sizeof b);
  // Gives 0 when the read delivers data, and that data is then consumed. Ask only when nothing is
  // expected on the line.
  int e = n < 0 ? errno : 0;
  fcntl(master, F_SETFL, flags);
  return e;
}

// What the door does: collect, then send at its next wait.
void Send(std::string_view bytes) {
  SerialSendString(bytes);
  SerialFlush();
}

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  // A zero timeout makes this a look, not a wait. Poll reports hang-up and error without being
  // asked, so those count as readable too.
  return poll(&p, 1, 0) > 0;
}

std::string AllBytesExcept(std::string_view skip) {
  std::string s;
  // The counter is an int because a char could never reach 256 and the loop would not end. An
  // empty `skip` gives all 256 values in ascending order.
  for (int b = 0; b < 256; ++b)
    if (skip.find(static_cast<char>(b)) == std::string_view::npos) s += static_cast<char>(b);
  return s;
}

class SerialLine : public ::testing::Test {
 protected:
  // Clears COM1 to COM4 so that the environment the tests are started from cannot choose the line.
  void SetUp() override {
    for (int i = 1; i <= 4; ++i) unsetenv(("COM" + std::to_string(i)).c_str());
    SetLineFactory({});
  }
  // The kit's state belongs to the process and not to the fixture, so whatever a test may have
  // changed is undone here, also after a failed ASSERT. The stall limit returns to 60 because one
  // test lowers it to 0.3.
  void TearDown() override {
    SerialEnableCarrierEvent(false);
    SerialClose();
    SerialResetSignalled();
    SetLineStallLimit(60);
    for (int i = 1; i <= 4; ++i) unsetenv(("COM" + std::to_string(i)).c_str());
  }
  // COM1 stays set after the call, so a later SerialOpen(1, ...) in the same test names the same
  // line again. The reopen tests depend on that.
  static int Open(const std::string& com1) {
    setenv("COM1", com1.c_str(), 1);
    return SerialOpen(1, 0, 8, 0, 0, 3);
  }
  static std::string ReadAllFromKit() {
    // Stops as soon as nothing is waiting and does not wait for more. Tests pause briefly after
    // writing on the caller's side so that the bytes have arrived by now.
    std::string got;
    while (SerialDataWaiting() != 0) got += static_cast<char>(SerialReadByte());
    return got;
  }
};

TEST_F(SerialLine, CookedPtyIsMadeRawAndGetsItsSettingsBack) {
  Pty pty;
  const termios before = pty.Settings();
  ASSERT_EQ(Open(pty.slave), 0) << SerialOpenError();

  // The settings are read through the master while the kit holds the slave, so the test needs no
  // slave descriptor of its own, which would keep the line open.
  termios raw = pty.Settings();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | ISTRIP | INLCR), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(raw.c_cflag & HUPCL, 0u) << "closing must not drop DTR";
  EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&before)) << "speed is the BBS's";

  SerialClose();
  termios after = pty.Settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  // On a line opened by its path HUPCL stays off after the close, while the other flags return as
  // found. An inherited tty gets HUPCL back as well, as a later test checks.
  EXPECT_EQ(after.c_cflag, before.c_cflag & ~static_cast<tcflag_t>(HUPCL));
}

// Follows one line through close-for-reopen, reopen, a second such cycle, a full close and finally
// a DTR drop. The test holds no slave, so the master's EAGAIN or EIO tells whether the kit still
// has one open.
TEST_F(SerialLine, TimeWatchReopenOfAPtyNeverHangsTheCallerUp) {
  Pty pty;
  const termios before = pty.Settings();
  ASSERT_EQ(Open(pty.slave), 0) << SerialOpenError();
  ASSERT_EQ(write(pty.master, "a", 1), 1);
  Pause(0.05);
  SerialCloseForReopen();
  EXPECT_EQ(MasterReadErrno(pty.master), EAGAIN) << "the caller saw the line go";
  // A key typed while the line is let go of: neither echoed by the kernel nor lost.
  EXPECT_EQ(pty.Settings().c_lflag & (ICANON | ECHO), 0u) << "cooked during the reopen";
  ASSERT_EQ(write(pty.master, "7", 1), 1);
  Pause(0.05);
  EXPECT_EQ(ReadFor(pty.master, 1, 0.1), "") << "echoed by the kernel";
  ASSERT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 0) << SerialOpenError();
  EXPECT_EQ(SerialCarrierLost(), 0);
  EXPECT_EQ(pty.Settings().c_lflag & ICANON, 0u) << "raw again after the reopen";
  // The "a" came before the line was let go and the "7" while it was. Both must be there, in the
  // order typed.
  EXPECT_EQ(ReadAllFromKit(), "a7");

  Send("still here");
  EXPECT_EQ(ReadFor(pty.master, 10, 2), "still here");
  ASSERT_EQ(write(pty.master, "x", 1), 1);
  Pause(0.05);
  EXPECT_EQ(ReadAllFromKit(), "x");

  // The end still gives back the settings found at the start, not the door's.
  SerialCloseForReopen();
  ASSERT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 0) << SerialOpenError();
  SerialClose();
  // The reopen finds the line already raw. Settings taken afresh at that moment would be handed
  // back here as the original ones, and the comparison would fail.
  EXPECT_EQ(pty.Settings().c_lflag, before.c_lflag);
  ASSERT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 0) << SerialOpenError();

  // The hang-up still works on the descriptor kept across the reopen.
  SerialSetDtr(0);
  EXPECT_EQ(MasterReadErrno(pty.master), EIO);
  EXPECT_NE(SerialCarrierLost(), 0);
}

TEST_F(SerialLine, InheritedTtyKeepsTheDoorsModeThroughAReopen) {
  Pty pty;
  // The test owns this descriptor and the kit only gets its number, so the test closes it itself
  // at the end.
  int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const termios before = pty.Settings();
  ASSERT_EQ(Open("fd:" + std::to_string(slave)), 0) << SerialOpenError();
  SerialCloseForReopen();
  EXPECT_EQ(pty.Settings().c_lflag & (ICANON | ECHO), 0u);
  ASSERT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 0) << SerialOpenError();
  SerialClose();
  EXPECT_EQ(pty.Settings().c_lflag, before.c_lflag);
  close(slave);
}

TEST_F(SerialLine, OutputIsCollectedUntilTheFlushOrAFullBuffer) {
  Pty pty;
  ASSERT_EQ(Open(pty.slave), 0) << SerialOpenError();
  SerialSendString("ab");
  SerialSendString("cd");
  EXPECT_EQ(SerialPendingBytes(), 4u);
  // The four bytes are counted as pending in the kit, and the master must not have seen one of
  // them before the flush.
  EXPECT_FALSE(Readable(pty.master)) << "sent before the door waits";
  SerialFlush();
  EXPECT_EQ(SerialPendingBytes(), 0u);
  EXPECT_EQ(ReadFor(pty.master, 4, 2), "abcd");

  // A long stretch of output without a wait goes out as it gathers.
  const std::string big(40000, 'q');
  std::string got;
  // 40000 bytes are more than a pty buffers, so the caller has to read at the same time. On a
  // single thread the send would wait for a reader that never gets its turn.
  std::thread callerReads([&] { got = ReadFor(pty.master, big.size(), 5); });
  SerialSendString(big);
  // Fewer than 16384 of the 40000 bytes may be left before the flush, which shows that
  // SerialSendString itself passed the rest on.
  EXPECT_LT(SerialPendingBytes(), 16u * 1024);
  SerialFlush();
  callerReads.join();
  EXPECT_EQ(got, big);

  // A close sends what is left.
  SerialSendString("end");
  SerialClose();
  EXPECT_EQ(ReadFor(pty.master, 3, 2), "end");
}

TEST_F(SerialLine, PtyCarriesEveryByteUnchanged) {
  Pty pty;
  ASSERT_EQ(Open(pty.slave), 0) << SerialOpenError();
  // With output processing left on, each "\n" would arrive as "\r\n". The result would then be
  // longer than the 260 bytes sent, and the comparison would show it.
  const std::string out = AllBytesExcept("") + "\r\n\r\n";
  Send(out);
  EXPECT_EQ(ReadFor(pty.master, out.size(), 2), out);

  // XON and XOFF are the kernel's; NUL reads as "no byte" at the kit.
  const std::string in = AllBytesExcept(std::string("\0\x11\x13", 3));
  ASSERT_EQ(write(pty.master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  Pause(0.1);
  EXPECT_EQ(ReadAllFromKit(), in);
}

TEST_F(SerialLine, XoffFromTheCallerHoldsOutputUntilXon) {
  Pty pty;
  ASSERT_EQ(Open(pty.slave), 0) << SerialOpenError();
  Send("a");
  ASSERT_EQ(ReadFor(pty.master, 1, 2), "a");
  ASSERT_EQ(write(pty.master, "\x13", 1), 1);
  // Gives the XOFF time to take effect, since output that leaves before it would not be held.
  Pause(0.05);

  const std::string big(20000, 'z');  // more than the tty buffers take
  std::string got;
  std::thread caller([&] {
    // Under XOFF the full amount cannot arrive, so this read uses up its 0.4 seconds before the
    // XON goes out. Were XOFF ignored, everything would come at once and the send would finish too
    // early.
    got = ReadFor(pty.master, big.size(), 0.4);
    [[maybe_unused]] ssize_t n = write(pty.master, "\x11", 1);
    got += ReadFor(pty.master, big.size() - got.size(), 5);
  });
  auto start = std::chrono::steady_clock::now();
  Send(big);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  caller.join();
  // The bound lies below the 0.4 seconds of holding because the clock starts only after the
  // caller's thread has been started.
  EXPECT_GE(took, 0.3) << "the send did not wait for XON";
  EXPECT_EQ(got.size(), big.size());
  EXPECT_EQ(SerialCarrierLost(), 0);
}

TEST_F(SerialLine, PtyMasterGoneIsCarrierLoss) {
  Pty pty;
  ASSERT_EQ(Open(pty.slave), 0) << SerialOpenError();
  // This byte is still unread when the master goes. Once the carrier is lost, SerialDataWaiting
  // must report 0 all the same.
  ASSERT_EQ(write(pty.master, "k", 1), 1);
  Pause(0.05);
  SerialEnableCarrierEvent(true);
  pty.CloseMaster();

  EXPECT_NE(SerialCarrierLost(), 0);
  EXPECT_EQ(SerialDataWaiting(), 0);
  EXPECT_TRUE(SerialTakeCarrierEvent());
  EXPECT_EQ(SerialPollFd(), -1) << "a dead line must not keep the door's poll awake";
}

TEST_F(SerialLine, InheritedDescriptorSurvivesCloseAndOnlyDtrHangsUp) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Taken before the open, to compare with the flags after the close. The descriptor is shared
  // with whoever passed it in, so a changed mode would reach them too.
  const int flags = fcntl(sv[0], F_GETFL);
  ASSERT_EQ(Open("fd:" + std::to_string(sv[0])), 0) << SerialOpenError();
  EXPECT_EQ(SerialPollFd(), sv[0]);
  SerialClose();
  EXPECT_NE(fcntl(sv[0], F_GETFD), -1) << "the time watch cannot reopen a closed fd";
  EXPECT_EQ(fcntl(sv[0], F_GETFL), flags) << "descriptor flags not given back";

  ASSERT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 0) << SerialOpenError();
  EXPECT_EQ(SerialCarrierLost(), 0);
  Send("hi");
  EXPECT_EQ(ReadFor(sv[1], 2, 2), "hi");
  ASSERT_EQ(write(sv[1], "yo", 2), 2);
  Pause(0.05);
  EXPECT_EQ(ReadAllFromKit(), "yo");

  SerialSetDtr(0);
  char b;
  // Reading 0 bytes means end of stream. "hi" was already taken above, so nothing else can be left
  // to read here.
  EXPECT_EQ(read(sv[1], &b, 1), 0) << "the caller is still connected after DTR drop";
  close(sv[0]);
  close(sv[1]);
}

TEST_F(SerialLine, InheritedTtyIsRawWhileOpenAndKeptOpen) {
  Pty pty;
  int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const termios before = pty.Settings();
  ASSERT_EQ(Open("fd:" + std::to_string(slave)), 0) << SerialOpenError();
  EXPECT_EQ(pty.Settings().c_lflag & ICANON, 0u);
  Send("\n");
  // Asks for two bytes although one was sent: with ONLCR in force "\r\n" would arrive, and
  // stopping after one byte could hide the second.
  EXPECT_EQ(ReadFor(pty.master, 2, 0.5), "\n") << "output processing left on";
  SerialClose();
  EXPECT_NE(fcntl(slave, F_GETFD), -1);
  termios after = pty.Settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag) << "an inherited tty gets HUPCL back too";
  close(slave);
}

TEST_F(SerialLine, PeerGoneIsCarrierLossAndRaisesTheEventOnce) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(Open("fd:" + std::to_string(sv[0])), 0) << SerialOpenError();
  SerialEnableCarrierEvent(true);
  // Asking for data with the event armed and the peer connected must raise nothing; the same
  // question after the close below must.
  EXPECT_EQ(SerialDataWaiting(), 0);
  EXPECT_FALSE(SerialTakeCarrierEvent()) << "raised with the carrier up";

  close(sv[1]);
  EXPECT_EQ(SerialDataWaiting(), 0);
  EXPECT_NE(SerialCarrierLost(), 0);
  EXPECT_TRUE(SerialTakeCarrierEvent());
  EXPECT_FALSE(SerialTakeCarrierEvent());
  // Taking the event disarms it until the door arms it again.
  Send("x");
  EXPECT_FALSE(SerialTakeCarrierEvent());
  SerialEnableCarrierEvent(true);
  Send("x");
  // The carrier is still gone, so arming the event again lets the next send raise it a second
  // time.
  EXPECT_TRUE(SerialTakeCarrierEvent());
  close(sv[0]);
}

TEST_F(SerialLine, ShortWritesStillDeliverEveryByteInOrder) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Small buffers on both ends make it impossible for 300000 bytes to go out in one write, so the
  // rest of each short write has to be carried on.
  int small = 2048;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_EQ(Open("fd:" + std::to_string(sv[0])), 0) << SerialOpenError();

  std::string big;
  // Steps of 7 through 26 letters run A, H, O, V, C and so on, and visit every letter before
  // repeating. Most lost or swapped pieces therefore change the text.
  for (int i = 0; i < 300000; ++i) big += static_cast<char>('A' + (i * 7) % 26);
  std::string got;
  std::thread slowCaller([&] {
    char b[700];
    // At 700 bytes a read this takes at least 429 rounds, each with a pause, so the sender keeps
    // running into a full buffer. `got` is looked at only after the join.
    while (got.size() < big.size()) {
      ssize_t n = read(sv[1], b, sizeof b);
      if (n <= 0) break;
      got.append(b, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  Send(big);
  slowCaller.join();
  EXPECT_EQ(SerialCarrierLost(), 0);
  // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two strings of 300000
  // bytes.
  EXPECT_TRUE(got == big) << "got " << got.size() << " of " << big.size() << " bytes";
  close(sv[0]);
  close(sv[1]);
}

TEST_F(SerialLine, CallerThatNeverReadsIsGivenUpAfterTheStallLimit) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(Open("fd:" + std::to_string(sv[0])), 0) << SerialOpenError();
  SetLineStallLimit(0.3);
  SerialEnableCarrierEvent(true);
  auto start = std::chrono::steady_clock::now();
  // 4 << 20 is 4194304 bytes, far more than the socket buffers take. As nobody reads, progress
  // stops and the stall limit of 0.3 seconds has to end the send.
  Send(std::string(4 << 20, 'x'));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 0.25);
  EXPECT_LT(took, 5.0);
  EXPECT_TRUE(SerialTakeCarrierEvent());
  EXPECT_NE(SerialCarrierLost(), 0);
  close(sv[0]);
  close(sv[1]);
}

// Standard input and output replaced for the length of a test; checks go after
// it ends, since gtest itself writes to standard output.
struct StdioSwap {
  // Duplicates of the original descriptors, kept so that the destructor can put them back.
  int in, out;
  StdioSwap(int newIn, int newOut) {
    // Text that gtest has buffered must leave before the swap, or it would end up in the test's
    // pipe. The destructor flushes for the opposite reason, before the real output returns.
    std::fflush(stdout);
    in = dup(STDIN_FILENO);
    out = dup(STDOUT_FILENO);
    dup2(newIn, STDIN_FILENO);
    dup2(newOut, STDOUT_FILENO);
  }
  ~StdioSwap() {
    std::fflush(stdout);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    close(in);
    close(out);
  }
};

TEST_F(SerialLine, StdioCarriesBytesAndEndOfInputIsCarrierLoss) {
  int inPipe[2], outPipe[2];
  ASSERT_EQ(pipe(inPipe), 0);
  ASSERT_EQ(pipe(outPipe), 0);
  int openResult, lostWhileConnected, lostAtEnd, stdoutOpenAfterClose;
  std::string typed;
  {
    StdioSwap swap(inPipe[0], outPipe[1]);
    openResult = Open("-");
    Send("menu");
    [[maybe_unused]] ssize_t n = write(inPipe[1], "4\r", 2);
    Pause(0.05);
    while (int b = SerialReadByte()) typed += static_cast<char>(b);
    lostWhileConnected = SerialCarrierLost();
    // This is the only write end of the pipe, so closing it turns the next read on standard input
    // into end of file.
    close(inPipe[1]);  // the connection ends
    lostAtEnd = SerialCarrierLost();
    SerialClose();
    stdoutOpenAfterClose = fcntl(STDOUT_FILENO, F_GETFD) != -1;
  }
  EXPECT_EQ(openResult, 0) << SerialOpenError();
  EXPECT_EQ(ReadFor(outPipe[0], 4, 1), "menu");
  EXPECT_EQ(typed, "4\r");
  EXPECT_EQ(lostWhileConnected, 0);
  EXPECT_NE(lostAtEnd, 0);
  EXPECT_TRUE(stdoutOpenAfterClose);
  close(inPipe[0]);
  close(outPipe[0]);
  close(outPipe[1]);
}

TEST_F(SerialLine, StdioWriteToAGoneReaderIsCarrierLossNotDeath) {
  int inPipe[2], outPipe[2];
  ASSERT_EQ(pipe(inPipe), 0);
  ASSERT_EQ(pipe(outPipe), 0);
  close(outPipe[0]);
  // As a BBS may start us: SIGPIPE at its default, which would end the door.
  struct sigaction dfl{}, old{};
  dfl.sa_handler = SIG_DFL;
  // Set before the open, so that only the code under test can keep the first write from ending the
  // process. The old action is put back after the swap, for the tests that follow.
  sigaction(SIGPIPE, &dfl, &old);
  int openResult, lost;
  bool raised;
  {
    StdioSwap swap(inPipe[0], outPipe[1]);
    openResult = Open("-");
    SerialEnableCarrierEvent(true);
    Send("anyone there?");
    raised = SerialTakeCarrierEvent();
    lost = SerialCarrierLost();
    SerialClose();
  }
  EXPECT_EQ(openResult, 0) << SerialOpenError();
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_TRUE(raised);
  EXPECT_NE(lost, 0);
  close(inPipe[0]);
  close(inPipe[1]);
  close(outPipe[1]);
}

TEST_F(SerialLine, StdioCarriesOutputAndDtrDropEndsTheConnection) {
  struct Case {
    const char* label;
    bool socket;       // one socket as both standard input and output
    bool socketInput;  // a socket in, a pipe out
  };
  const Case cases[] = {{"socket", true, false}, {"pipes", false, false}, {"mixed", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int in = -1, out = -1, callerReads = -1, callerWrites = -1;
    if (c.socket) {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      in = out = sv[0];
      callerReads = callerWrites = sv[1];
    } else {
      int a[2], b[2];
      if (c.socketInput) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
      } else {
        ASSERT_EQ(pipe(a), 0);
      }
      // Both kinds without a shared socket use a pipe for output. Only the input differs, a pipe
      // or a socket pair.
      ASSERT_EQ(pipe(b), 0);
      in = a[0];
      callerWrites = a[1];
      out = b[1];
      callerReads = b[0];
    }
    int openResult, lostAfterSend, stdinOpen, stdoutOpen;
    {
      StdioSwap swap(in, out);
      // Only the door holds the connection now, as after a BBS's fork and exec.
      close(in);
      // In the socket case both names hold the same descriptor, which must be closed only once.
      if (out != in) close(out);
      openResult = Open("-");
      Send("bye");
      lostAfterSend = SerialCarrierLost();
      SerialSetDtr(0);
      SerialSetDtr(1);
      // Looked at after DTR has been dropped and raised again. If number 0 or 1 were free, the
      // next file opened would get it and be mistaken for standard input or output.
      stdinOpen = fcntl(STDIN_FILENO, F_GETFD) != -1;
      stdoutOpen = fcntl(STDOUT_FILENO, F_GETFD) != -1;
      SerialClose();
    }
    EXPECT_EQ(openResult, 0) << SerialOpenError();
    EXPECT_EQ(lostAfterSend, 0);
    EXPECT_EQ(ReadFor(callerReads, 3, 1), "bye");
    char b;
    EXPECT_EQ(read(callerReads, &b, 1), 0) << "the caller did not see the hang-up";
    EXPECT_TRUE(stdinOpen && stdoutOpen) << "descriptors 0 and 1 must stay taken";
    close(callerReads);
    if (callerWrites != callerReads) close(callerWrites);
  }
}

TEST_F(SerialLine, SettingsComeBackWhenTheDoorDiesOrExitsWithTheLineOpen) {
  struct Case {
    const char* label;
    int how;  // signal to die of, 0 = exit() without closing
  };
  for (const Case& c : {Case{"abort", SIGABRT}, Case{"segfault", SIGSEGV}, Case{"exit", 0}}) {
    SCOPED_TRACE(c.label);
    Pty pty;
    const termios before = pty.Settings();
    // The child gets a copy of the stdio buffers and would write pending text a second time when
    // it leaves through exit().
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
      // Set in the child only, so the parent's environment stays as it was.
      setenv("COM3", pty.slave.c_str(), 1);
      if (SerialOpen(3, 0, 8, 0, 0, 3) != 0) _exit(3);
      termios t{};
      tcgetattr(pty.master, &t);
      // Exit code 4 says the line was still cooked, and 3 above that it did not open. Without this
      // check, settings that were never changed would pass as restored.
      if ((t.c_lflag & ICANON) != 0) _exit(4);
      // The crash handler restores the lines, puts the earlier action back and raises the signal
      // again. That is why the parent can expect to see the very signal sent here.
      if (c.how != 0) raise(c.how);
      // Runs the atexit hook, which restores the registered lines; _exit would skip it.
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.how != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), c.how);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    termios after = pty.Settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
  }
}

TEST_F(SerialLine, ComVariableNamesTheLine) {
  Pty pty;
  char file[] = "/tmp/tumbler-notatty-XXXXXX";
  // A regular file serves two cases: handed over as "fd:N" it is accepted, while named by its path
  // it is refused as no terminal device.
  int f = mkstemp(file);
  ASSERT_GE(f, 0);
  struct Case {
    const char* label;
    int port;
    std::string value;  // "" leaves COMn unset
    bool opens;
    std::string inError;
  };
  const Case cases[] = {
      {"stdio", 1, "-", true, ""},
      {"pty path", 2, pty.slave, true, ""},
      {"descriptor", 3, "fd:" + std::to_string(f), true, ""},
      {"descriptor not open", 1, "fd:99", false, "descriptor 99"},
      {"descriptor not a number", 1, "fd:abc", false, "does not name a descriptor"},
      {"descriptor empty", 1, "fd:", false, "does not name a descriptor"},
      {"descriptor negative", 1, "fd:-1", false, "does not name a descriptor"},
      {"descriptor trailing junk", 1, "fd:12x", false, "does not name a descriptor"},
      {"missing device", 4, "/nonexistent/ttyQ9", false,
       "cannot open /nonexistent/ttyQ9: No such file or directory"},
      {"not a tty", 1, file, false, "is not a terminal device"},
      {"port 0", 0, "-", false, "no serial port 0"},
      {"port 5", 5, "-", false, "no serial port 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Ports 0 and 5 have no variable to set; they must be refused by their number alone.
    if (c.port >= 1 && c.port <= 4)
      setenv(("COM" + std::to_string(c.port)).c_str(), c.value.c_str(), 1);
    std::string error;
    std::unique_ptr<LineDevice> line = OpenRealLine(c.port, error);
    EXPECT_EQ(line != nullptr, c.opens) << error;
    if (!c.opens) {
      EXPECT_NE(error.find(c.inError), std::string::npos) << error;
    }
    if (line) line->Close();
    if (c.port >= 1 && c.port <= 4) unsetenv(("COM" + std::to_string(c.port)).c_str());
  }
  close(f);
  unlink(file);

  // fd:99 also names why.
  setenv("COM1", "fd:99", 1);
  EXPECT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 68);
  EXPECT_NE(SerialOpenError().find("Bad file descriptor"), std::string::npos)
      << SerialOpenError();
  EXPECT_FALSE(SerialIsOpen());
}

TEST_F(SerialLine, ComSettingFallsBackToTheTtyOfThePort) {
  struct Case {
    const char* label;
    int port;
    const char* value;  // nullptr leaves COMn unset
    std::string setting;
    bool fromVariable;
  };
  const Case cases[] = {
      {"unset", 2, nullptr, "/dev/ttyS1", false},
      {"empty counts as unset", 1, "", "/dev/ttyS0", false},
      {"a path", 4, "/dev/pts/7", "/dev/pts/7", true},
      {"standard input/output", 3, "-", "-", true},
  };
  for (const Case& c : cases) {
    const std::string var = "COM" + std::to_string(c.port);
    if (c.value != nullptr) setenv(var.c_str(), c.value, 1);
    // Starts as the opposite of the expected answer, so a ComSetting that never writes it is
    // caught.
    bool fromVariable = !c.fromVariable;
    EXPECT_EQ(ComSetting(c.port, &fromVariable), c.setting) << c.label;
    EXPECT_EQ(fromVariable, c.fromVariable) << c.label;
    unsetenv(var.c_str());
  }
}

TEST_F(SerialLine, UnsetVariableMeansTheFirstSerialPorts) {
  struct stat st{};
  // Where port 4's default device exists the open might succeed, and there would be no error text
  // to check.
  if (stat("/dev/ttyS3", &st) == 0) GTEST_SKIP() << "this machine has a /dev/ttyS3";
  std::string error;
  EXPECT_EQ(OpenRealLine(4, error), nullptr);
  EXPECT_NE(error.find("/dev/ttyS3"), std::string::npos) << error;
  EXPECT_NE(error.find("COM4"), std::string::npos) << error;
}

TEST_F(SerialLine, HangupSignalsCountAsCarrierLoss) {
  SerialInstallSignalHandlers();
  struct sigaction pipeAction{};
  sigaction(SIGPIPE, nullptr, &pipeAction);
  EXPECT_EQ(pipeAction.sa_handler, SIG_IGN);
  ASSERT_GE(SerialSignalFd(), 0);

  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(Open("fd:" + std::to_string(sv[0])), 0) << SerialOpenError();
    SerialEnableCarrierEvent(true);
    EXPECT_FALSE(SerialHangupSignalled());
    EXPECT_FALSE(Readable(SerialSignalFd()));

    // raise() returns only after the handler has run, so the checks below need no pause.
    raise(sig);
    EXPECT_TRUE(Readable(SerialSignalFd())) << "the door's poll would not wake";
    // Asking for the carrier also quiets the signal descriptor, so this line has to come between
    // the two Readable checks.
    EXPECT_NE(SerialCarrierLost(), 0);
    EXPECT_FALSE(Readable(SerialSignalFd())) << "later waits would return at once";
    Send("bye");
    EXPECT_TRUE(SerialTakeCarrierEvent());
    // The socket pair itself is still intact, so only the signal can have held the bytes back. A
    // hang-up on the peer would count as readable here as well.
    EXPECT_FALSE(Readable(sv[1])) << "sent after the hang-up";

    // The signalled state outlives a close, so it is cleared here for the next round, which begins
    // by expecting none.
    SerialResetSignalled();
    EXPECT_FALSE(SerialHangupSignalled());
    SerialClose();
    close(sv[0]);
    close(sv[1]);
  }
}

TEST_F(SerialLine, KitWithNoPortOpenAnswersQuietly) {
  SerialClose();
  // Even with the event armed, a send without a port must not raise it, since there is no carrier
  // to lose.
  SerialEnableCarrierEvent(true);
  Send("nobody");
  SerialSetDtr(0);
  SerialFlushInput();
  EXPECT_EQ(SerialCarrierLost(), 0);
  EXPECT_EQ(SerialDataWaiting(), 0);
  EXPECT_EQ(SerialReadByte(), 0);
  EXPECT_EQ(SerialPollFd(), -1);
  EXPECT_FALSE(SerialTakeCarrierEvent());
}

}  // namespace
