#include "serial/telnet.h"

#include <gtest/gtest.h>

#include "support/cases.h"

namespace {

TEST(Telnet, CommandsAndOptionsNeverBecomeKeys) {
  // in: from the line, out: the keys left
  const testing_support::BytesCase cases[] = {
      {"plain", "abc\r", "abc\r"},
      {"DO ECHO", "a\xff\xfd\x01" "b", "ab"},
      {"WILL/WONT/DONT", "\xff\xfb\x03\xff\xfc\x22\xff\xfe\x18x", "x"},
      {"terminal type", std::string("\xff\xfa\x18\x00" "ANSI\xff\xf0" "1", 11), "1"},
      {"IAC IAC is a data byte", "\xff\xff", "\xff"},
      {"NOP and AYT", "\xff\xf1q\xff\xf6", "q"},
      {"IAC inside a subnegotiation", "\xff\xfa\x18\xff\xff\x41\xff\xf0z", "z"},
  };
  for (const auto& c : cases) {
    TelnetFilter f;
    std::string out;
    TelnetStrip(f, c.in, out);
    EXPECT_EQ(out, c.out) << c.label;
  }
}

TEST(Telnet, SequencesSplitAcrossReadsAreContinued) {
  std::string in = std::string("1\xff\xfa\x18\x00VT100\xff\xf0" "2\xff\xfd\x01" "3", 17);
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    TelnetFilter f;
    std::string out;
    TelnetStrip(f, in.substr(0, cut), out);
    TelnetStrip(f, in.substr(cut), out);
    EXPECT_EQ(out, "123") << "cut at " << cut;
  }
}

TEST(Telnet, AnEndlessSubnegotiationIsAbandoned) {
  // Plain bytes, doubled IACs (each pair two bytes of the subnegotiation) and a mix;
  // fed whole and in pieces of 7, so the count goes on across reads.
  const std::string bodies[] = {std::string(5000, 'x'), std::string(10000, '\xff'),
                                [] {
                                  std::string s;
                                  for (int i = 0; i < 3000; ++i) s += "\xff\xffy";
                                  return s;
                                }()};
  for (const std::string& body : bodies) {
    for (size_t piece : {body.size() + 4, size_t{7}}) {
      TelnetFilter f;
      std::string out;
      const std::string in = "\xff\xfa" + body + "ok";
      for (size_t at = 0; at < in.size(); at += piece) TelnetStrip(f, in.substr(at, piece), out);
      // What follows the limit is data again (an odd IAC there may take one byte).
      EXPECT_EQ(out.empty() ? '-' : out.back(), 'k')
          << body.size() << " bytes of " << static_cast<int>(static_cast<unsigned char>(body[0]))
          << ", pieces of " << piece;
      EXPECT_EQ(f.state, TelnetFilter::State::Data);
    }
  }
  // A real one just under the limit is still stripped whole.
  TelnetFilter f;
  std::string out;
  TelnetStrip(f, "\xff\xfa" + std::string(4000, 'x') + "\xff\xf0" "k", out);
  EXPECT_EQ(out, "k");
}

TEST(Telnet, EscapeDoublesIac) {
  EXPECT_EQ(TelnetEscape("a\xff" "b"), "a\xff\xff" "b");
  EXPECT_EQ(TelnetEscape(""), "");
}

}  // namespace

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "serial/line_devices.h"
#include "serial/serial.h"

namespace {

std::string ReceiveSoon(LineDevice& line) {
  pollfd p{line.PollFd(), POLLIN, 0};
  poll(&p, 1, 1000);
  std::string got;
  line.Receive(got);
  return got;
}

TEST(TelnetLine, AnInheritedSocketIsReadAndWrittenAsTelnet) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  setenv("COM4", ("fd:" + std::to_string(sv[0])).c_str(), 1);
  std::string error;
  std::unique_ptr<LineDevice> line = OpenRealLine(4, error);
  ASSERT_TRUE(line) << error;
  std::string in = std::string("1\xff\xfb\x01\xff\xfa\x18\x00xterm\xff\xf0" "2", 16);
  ASSERT_EQ(write(sv[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
  EXPECT_EQ(ReceiveSoon(*line), "12");
  ASSERT_TRUE(line->Send("a\xff" "b"));
  char buf[16];
  ssize_t n = read(sv[1], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)), "a\xff\xff" "b");
  line->Close();
  line.reset();
  unsetenv("COM4");
  close(sv[0]);
  close(sv[1]);
}

// The door server's rlogin calls: the same socket, named plain, passes 0xFF both ways.
TEST(TelnetLine, ASocketHandedOverAsPlainIsNoTelnet) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  setenv("COM4", ("fd:" + std::to_string(sv[0])).c_str(), 1);
  setenv(kPlainLineVariable, kPlainLineValue, 1);
  std::string error;
  std::unique_ptr<LineDevice> line = OpenRealLine(4, error);
  ASSERT_TRUE(line) << error;
  const std::string in = "1\xff\xfa" "2\xff\xff" "3";
  ASSERT_EQ(write(sv[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
  EXPECT_EQ(ReceiveSoon(*line), in);
  ASSERT_TRUE(line->Send("a\xff" "b"));
  char buf[16];
  ssize_t n = read(sv[1], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)), "a\xff" "b");
  line->Close();
  line.reset();
  unsetenv(kPlainLineVariable);
  unsetenv("COM4");
  close(sv[0]);
  close(sv[1]);
}

TEST(TelnetLine, APipeIsNotTelnet) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // One descriptor for both ways only exists for sockets and ttys; a pipe read end
  // stands for a board whose line is not a socket: its bytes pass unchanged.
  setenv("COM4", ("fd:" + std::to_string(in[0])).c_str(), 1);
  std::string error;
  std::unique_ptr<LineDevice> line = OpenRealLine(4, error);
  ASSERT_TRUE(line) << error;
  std::string bytes = "1\xff\xfb\x01" "2";
  ASSERT_EQ(write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(ReceiveSoon(*line), bytes);
  line->Close();
  line.reset();
  unsetenv("COM4");
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

// The filter works on the raw bytes, the character set between it and the door: a
// command inside a character and a character split across two reads both come out whole.
TEST(TelnetLine, Utf8CallerOnASocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  setenv("COM4", ("fd:" + std::to_string(sv[0])).c_str(), 1);
  SetLineFactory({});
  SerialSetCharset(LineCharset::Utf8);
  ASSERT_EQ(SerialOpen(4, 0, 8, 0, 0, 3), 0) << SerialOpenError();
  auto kitReads = [](const std::string& bytes, int fd) {
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string got;
    while (SerialDataWaiting() != 0) got += static_cast<char>(SerialReadByte());
    return got;
  };
  EXPECT_EQ(kitReads("1\xC3\xff\xf1\xA9\xff\xfb", sv[1]), "1\x82");
  EXPECT_EQ(kitReads("\x01\xE2\x95", sv[1]), "");
  EXPECT_EQ(kitReads("\x97" "2", sv[1]), "\xBB" "2");

  SerialSendString("\xC9\xFF");
  SerialFlush();
  char buf[16];
  ssize_t n = read(sv[1], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)), "\u2554\u00A0")
      << "UTF-8 has no 0xFF to double";
  SerialClose();
  SerialSetCharset(LineCharset::Cp437);
  unsetenv("COM4");
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
