/*
 * Checks the kind table from both directions, path to row and number to row, along with the
 * properties other code takes from a row. The parsing of COM port names is tested here too.
 */
#include "dropfile/kinds.h"

#include <gtest/gtest.h>

#include "dropfile/port_name.h"

namespace {

// DORINFO is looked for in the last 12 characters only. "ABCDEFGHI.DEF" alone has 13, so a
// directory called DORINFO1 before it is out of reach.
TEST(DropKinds, PathEndingChoosesTheKind) {
  struct Case {
    const char* path;
    int16_t kind;  // 0: no kind
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", kKindPcboardSys},
      {"C:\\PCB\\USERS.SYS", kKindUsersSys},
      {"DOOR.SYS", kKindDoorSys},
      {"C:\\BBS\\DOOR32.SYS", kKindDoor32Sys},
      {"CALLINFO.BBS", kKindCallInfo},
      {"CHAIN.TXT", kKindChainTxt},
      {"C:\\RBBS\\DORINFO1.DEF", kKindDorInfo},
      {"C:\\RBBS\\DORINFO.X", kKindDorInfo},       // anywhere in the last 12 characters
      {"C:\\DORINFO1\\ABCDEFGHI.DEF", 0},           // further back it does not count
      {"SFDOORS.DAT", kKindSfDoors},
      {"C:\\WC\\USERINFO.DAT", kKindUserInfo},
      {"GTUSER.BBS", kKindGtUser},
      {"TRIBBS.SYS", kKindTriBbs},
      {"DOOR.SYS.BAK", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    const DropKind* k = RecogniseDropKind(c.path);
    EXPECT_EQ(k == nullptr ? 0 : k->kind, c.kind) << c.path;
  }
}

TEST(DropKinds, WhatEachKindMeansAtTheEnd) {
  // Relies on the kind numbers running without a gap from the first to the last enumerator.
  for (int16_t kind = kKindPcboardSys; kind <= kKindDoor32Sys; ++kind) {
    const DropKind* k = DropKindOf(kind);
    ASSERT_NE(k, nullptr) << kind;
    // The prefix shows that a longer name still selects the row, and that no earlier row claims
    // this ending.
    EXPECT_EQ(RecogniseDropKind(std::string("X") + k->ending)->kind, kind) << k->ending;
    // A kind without a writer must have write location 0, and a kind with one must not.
    EXPECT_EQ(k->write == nullptr, k->writeLocation == 0) << k->ending;
  }
  EXPECT_EQ(DropKindOf(0), nullptr);
  EXPECT_EQ(DropKindOf(kKindCallInfo)->logoffExitCode, 1);
  EXPECT_EQ(DropKindOf(kKindUserInfo)->logoffExitCode, 1);
  EXPECT_EQ(DropKindOf(kKindDoorSys)->logoffExitCode, 62);
  EXPECT_TRUE(IsPcboardKind(kKindPcboardSys));
  EXPECT_TRUE(IsPcboardKind(kKindUsersSys));
  EXPECT_FALSE(IsPcboardKind(kKindDoorSys));
  EXPECT_FALSE(IsPcboardKind(0));
}

// The whole text must be COM, one digit from 1 to 4 and at most one colon; lower case, a trailing
// blank or a second colon gives 0.
TEST(PortName, ComOneToFourWithOrWithoutColon) {
  const std::pair<const char*, int16_t> cases[] = {
      {"COM1:", 1}, {"COM4:", 4}, {"COM2", 2},   {"COM3", 3},   {"COM0", 0},
      {"COM0:", 0}, {"COM5:", 0}, {"COM1 ", 0},  {"com1", 0},   {"COM1::", 0},
      {"COM", 0},   {"", 0},      {"XOM1:", 0},  {"COM1;", 0},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(ComPortNumber(text), port) << text;
}

}  // namespace
