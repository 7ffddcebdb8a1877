// A second run in the same process starts as the first did.
#include "support/reset.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "dropfile/pcboard.h"
#include "game/game.h"
#include "serial/serial.h"
#include "support/harness.h"
#include "support/pcboard_files.h"

using namespace testing_support;

namespace {

// What the kit hands over within a short while after the caller sent `bytes` on a
// board's telnet socket, opened as COM1 at descriptor `fd`.
std::string ReceivedOnSocket(int fd, const std::string& bytes) {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  if (sv[0] != fd) {
    EXPECT_EQ(dup2(sv[0], fd), fd);
    close(sv[0]);
  }
  setenv("COM1", ("fd:" + std::to_string(fd)).c_str(), 1);
  EXPECT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 0) << SerialOpenError();
  EXPECT_EQ(write(sv[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string got;
  while (SerialDataWaiting() != 0) got += static_cast<char>(SerialReadByte());
  ResetDoorState();
  close(fd);
  close(sv[1]);
  unsetenv("COM1");
  return got;
}

TEST(ResetDoorState, SecondRunStartsClean) {
  float firstDraw = 0;
  {
    DoorHarness h;
    firstDraw = GameRandom();
    std::filesystem::create_directory("pcb");
    h.WriteFile("pcb/pcboard.sys", PcboardSysFixture());
    ASSERT_EQ(LoadPcboardRecord("pcb/pcboard.sys"), 0);
    caller.dropKind = kKindPcboardSys;
    caller.errorCorrected = -1;
  }
  DoorHarness h;
  EXPECT_EQ(GameRandom(), firstDraw) << "the generator goes on from the first run";
  EXPECT_EQ(KeptPcboardRecord(), "") << "the first run's PCBOARD.SYS record is still kept";
  EXPECT_EQ(caller.dropKind, 0);
  EXPECT_EQ(caller.errorCorrected, 0);
}

TEST(ResetDoorState, TelnetCommandCutOffByTheEndOfARunIsForgotten) {
  SetLineFactory({});
  const int fd = 200;  // the same number both times, as a board's socket often is
  EXPECT_EQ(ReceivedOnSocket(fd, "ok\xff"), "ok");  // the run ends inside a command
  EXPECT_EQ(ReceivedOnSocket(fd, "AB"), "AB") << "the next run took its first byte as a command";
}

}  // namespace
