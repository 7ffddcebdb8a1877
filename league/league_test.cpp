#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "league/keys.h"
#include "league/league.h"
#include "league/league_file.h"
#include "league/packet.h"
#include "platform/file_ops.h"
#include "platform/system.h"
#include "support/harness.h"

using testing_support::DoorHarness;
namespace fs = std::filesystem;

namespace {

// Three boards of one league in subdirectories of the harness's directory; A links to
// B and C, B and C to A. Each board's files are used with its directory current.
struct League {
  // Declared first, so it is destroyed last, after the destructor has left the board directories.
  DoorHarness h;
  league::KeyPair coordinator = league::MakeKeyPair();
  league::KeyPair keys[3] = {league::MakeKeyPair(), league::MakeKeyPair(), league::MakeKeyPair()};
  // Indexes run from 0 and nodes from 1: board b is node b + 1, in directory 'a' + b, and its
  // packets for board o lie in out(o + 1).
  const char* names[3] = {"Alpha BBS", "Beta BBS", "Gamma BBS"};

  League() {
    // Every pair gets an outbox directory, even pairs without a link, because Outbox throws on a
    // directory that does not exist.
    for (int b = 0; b < 3; ++b) {
      fs::create_directories(Dir(b) + "/in");
      for (int o = 0; o < 3; ++o)
        if (o != b) fs::create_directories(Dir(b) + "/out" + std::to_string(o + 1));
    }
    WriteLeague(7, 1);
    for (int b = 0; b < 3; ++b) {
      // This loads settings before tumbler.conf is written, so a test has to enter the board again
      // for the file below to count.
      Enter(b);
      EXPECT_EQ(league::WriteKeyFiles("board.key", keys[b]), 0);
      std::string conf = "league_file = ../league.txt\nleague_coordinator = " + league::Hex(coordinator.publicKey) +
                         "\nleague_node = " + std::to_string(b + 1) + "\nleague_key = board.key\nleague_inbox = in\n";
      // The condition makes a star with A in the middle: A gets links to nodes 2 and 3, while B
      // and C each get one to node 1.
      for (int o = 0; o < 3; ++o)
        if (o != b && (b == 0 || o == 0))
          conf += "league_outbox = " + std::to_string(o + 1) + " out" + std::to_string(o + 1) + "\n";
      Write("tumbler.conf", conf);
    }
  }
  ~League() { fs::current_path(h.Dir()); }

  std::string Dir(int b) const { return h.Dir() + "/" + std::string(1, static_cast<char>('a' + b)); }
  void Enter(int b) {
    fs::current_path(Dir(b));
    ReadSettings();
  }
  static void Write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  static std::string Read(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
  }
  std::string LeagueText(long number, long season) const {
    std::string text = "tumbler league 1\nleague " + std::to_string(number) + "\nseason " + std::to_string(season) + "\n";
    for (int b = 0; b < 3; ++b)
      text += "member " + std::to_string(b + 1) + " 21:1/10" + std::to_string(b + 1) + "@fsxtest " +
              league::Hex(keys[b].publicKey) + " " + names[b] + "\n";
    return text;
  }
  void WriteLeague(long number, long season) {
    std::string signedText, why;
    EXPECT_TRUE(league::SignLeagueText(LeagueText(number, season), coordinator.secretKey, signedText, why)) << why;
    Write(h.Dir() + "/league.txt", signedText);
  }
  league::Setup SetupOf(int b) {
    Enter(b);
    league::Setup s;
    std::string why;
    EXPECT_EQ(league::LoadSetup(s, false, why), 0) << why;
    return s;
  }
  league::ImportCounts Import(int b) {
    league::Setup s = SetupOf(b);
    league::ImportCounts c;
    league::Import(s, c);
    return c;
  }
  // A packet's name without its epoch ("tumbler-7-1-2-3-EPOCH.tlp" as "tumbler-7-1-2-3.tlp").
  static std::string Short(std::string n) {
    size_t dash = 0;
    for (int k = 0; k < 5 && dash != std::string::npos; ++k) dash = n.find('-', dash + 1);
    if (dash != std::string::npos) n.erase(dash, n.find(".tlp") - dash);
    return n;
  }
  // The file in `dir` of that short name, or the short name itself.
  static std::string Named(const std::string& dir, const std::string& shortName) {
    if (fs::is_directory(dir))
      for (auto& e : fs::directory_iterator(dir))
        if (Short(e.path().filename()) == shortName) return dir + "/" + std::string(e.path().filename());
    return dir + "/" + shortName;
  }
  // Board b's packets waiting for node `to`, by name.
  std::vector<std::string> Outbox(int b, int to) const {
    std::vector<std::string> files;
    for (auto& e : fs::directory_iterator(Dir(b) + "/out" + std::to_string(to + 1)))
      files.push_back(Short(e.path().filename()));
    std::sort(files.begin(), files.end());
    return files;
  }
  // Moves what A has for `to` into its inbox, as the mailer does.
  void Carry(int from, int to) {
    for (auto& e : fs::directory_iterator(Dir(from) + "/out" + std::to_string(to + 1)))
      fs::rename(e.path(), Dir(to) + "/in/" + std::string(e.path().filename()));
  }
  std::string BoardFile(int b) const { return Read(Dir(b) + "/" + league::kLeagueBoardName); }
};

TEST(League, GamesOnEveryBoardMakeOneBoardEverywhere) {
  League l;
  l.Enter(1);
  league::RecordGame("Bob", 30000, "12-20-1994");
  l.Enter(0);  // the hub
  // Added after Enter loaded the settings, hence the second ReadSettings.
  League::Write("tumbler.conf", League::Read("tumbler.conf") + "league_forward = yes\n");
  ReadSettings();
  league::RecordGame("Ann", 50000, "12-20-1994");
  league::RecordGame("Ann", 20000, "12-21-1994");  // her last game counts, as on a local board
  l.Enter(2);
  league::RecordGame("Cy", 50000, "12-19-1994");
  // The name carries league, season, node and count, so these are A's first and second games in
  // season 1.
  EXPECT_EQ(l.Outbox(0, 1), (std::vector<std::string>{"tumbler-7-1-1-1.tlp", "tumbler-7-1-1-2.tlp"}));
  l.Carry(1, 0);
  l.Carry(2, 0);
  EXPECT_EQ(l.Import(0).taken, 2);
  // The hub passes on C's game to B but not B's own, so one packet joins the two already there.
  EXPECT_EQ(l.Outbox(0, 1), (std::vector<std::string>{"tumbler-7-1-1-1.tlp", "tumbler-7-1-1-2.tlp",
                                                      "tumbler-7-1-3-1.tlp"}));
  EXPECT_EQ(l.Outbox(0, 2).size(), 3u);  // never C's own game back to C
  l.Carry(0, 1);
  l.Carry(0, 2);
  EXPECT_EQ(l.Import(1).taken, 3);
  EXPECT_EQ(l.Import(2).taken, 3);
  // Ann's 50000 gives way to her later 20000, which puts her below Bob. Cy's 50000 leads.
  const std::string expected =
      "************************LEAGUE SCORES****************************\r\n"
      "Cy..................Gamma BBS........... 50000..............12-19-1994\r\n"
      "Bob.................Beta BBS............ 30000..............12-20-1994\r\n"
      "Ann.................Alpha BBS........... 20000..............12-21-1994\r\n";
  for (int b = 0; b < 3; ++b) EXPECT_EQ(l.BoardFile(b), expected) << "board " << b;
  EXPECT_TRUE(l.Outbox(1, 0).empty()) << "a spoke forwards nothing";
}

TEST(League, NoLeagueSetTouchesNothing) {
  DoorHarness h;
  ReadSettings();
  // The harness directory has no tumbler.conf, so the game must leave no log, no board and no
  // error line.
  league::RecordGame("Ann", 50000, "12-20-1994");
  EXPECT_TRUE(fs::is_empty(h.Dir()));
}

TEST(League, PacketsThatMustNotCount) {
  // (label, what is done to a good packet of B's second game, where it ends)
  struct Case {
    const char* label;
    std::function<std::string(League&, const std::string&)> change;
    bool toBad;
  };
  auto resign = [](League& l, const std::string& text, int key) {
    const std::string signedPart = text.substr(0, text.find("signature "));
    return signedPart + "signature " + league::Hex(league::Sign(signedPart, l.keys[key].secretKey)) + "\n";
  };
  auto field = [](std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    return text.replace(at, from.size(), to);
  };
  const Case cases[] = {
      {"truncated", [](League&, const std::string& p) { return p.substr(0, p.size() - 30); }, true},
      {"forged signature", [&](League& l, const std::string& p) { return resign(l, p, 2); }, true},
      {"name changed after signing", [&](League&, const std::string& p) { return field(p, "name Bob", "name Bab"); }, true},
      {"non-member", [&](League& l, const std::string& p) { return resign(l, field(p, "node 2", "node 9"), 1); }, true},
      {"board not the member's name",
       [&](League& l, const std::string& p) { return resign(l, field(p, "board Beta BBS", "board Alpha BBS"), 1); }, true},
      {"wrong league", [&](League& l, const std::string& p) { return resign(l, field(p, "league 7", "league 8"), 1); }, true},
      {"old season", [&](League& l, const std::string& p) { return resign(l, field(p, "season 2", "season 1"), 1); }, false},
      {"later season, signed with another member's key (told now, not left waiting)",
       [&](League& l, const std::string& p) { return resign(l, field(p, "season 2", "season 3"), 2); }, true},
      {"control byte in the name",
       [&](League& l, const std::string& p) { return resign(l, field(p, "name Bob", "name B\x1b[2Jb"), 1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    League l;
    l.WriteLeague(7, 2);
    l.Enter(1);
    league::RecordGame("Bob", 30000, "12-20-1994");
    league::RecordGame("Bob", 90000, "12-21-1994");
    l.Carry(1, 0);
    const std::string second = League::Named(l.Dir(0) + "/in", "tumbler-7-2-2-2.tlp");
    const std::string secondName = fs::path(second).filename();
    League::Write(second, c.change(l, League::Read(second)));
    league::ImportCounts n = l.Import(0);
    EXPECT_EQ(n.taken, 1);
    EXPECT_EQ(l.BoardFile(0),
              std::string(league::kLeagueBanner) + "\r\nBob.................Beta BBS............ 30000..............12-20-1994\r\n");
    EXPECT_FALSE(fs::exists(second)) << "left in the inbox";
    EXPECT_EQ(fs::exists(l.Dir(0) + "/in/bad/" + secondName), c.toBad);
    EXPECT_NE(League::Read(l.Dir(0) + "/LINTEL.ERR").find(secondName), std::string::npos);
  }
}

TEST(League, DuplicatesGapsAndLateArrivalsCountOnce) {
  League l;
  l.Enter(1);
  for (int k = 1; k <= 4; ++k) league::RecordGame("Bob", 10000.0f * k, "12-2" + std::to_string(k) + "-1994");
  const std::string out = l.Dir(1) + "/out1", in = l.Dir(0) + "/in/";
  auto carry = [&](int seq, bool keep) {
    const std::string from = League::Named(out, "tumbler-7-1-2-" + std::to_string(seq) + ".tlp");
    const std::string name = fs::path(from).filename();
    fs::copy_file(from, in + name, fs::copy_options::overwrite_existing);
    if (!keep) fs::remove(from);
  };
  carry(4, true);  // the last game first; 2 and 3 lost for now
  carry(1, true);
  EXPECT_EQ(l.Import(0).taken, 2);
  league::Setup s = l.SetupOf(0);
  EXPECT_NE(league::StatusText(s).find("#4 of 12-24-1994 / missing 2-3"), std::string::npos) << league::StatusText(s);
  const std::string afterTwo = l.BoardFile(0);
  EXPECT_NE(afterTwo.find(" 40000"), std::string::npos);  // the highest count is her last game
  carry(4, false);  // a far end that never deletes what it sent
  carry(3, false);
  carry(2, false);
  carry(1, false);
  league::ImportCounts n = l.Import(0);
  EXPECT_EQ(n.taken, 2);
  EXPECT_EQ(n.duplicates, 2);
  EXPECT_EQ(l.BoardFile(0), afterTwo);
  EXPECT_NE(league::StatusText(l.SetupOf(0)).find("#4 of 12-24-1994 / missing -"), std::string::npos);
}

TEST(League, AnImportCutShortBetweenLogAndInboxTakesNothingTwice) {
  League l;
  l.Enter(1);
  league::RecordGame("Bob", 30000, "12-20-1994");
  league::RecordGame("Bob", 60000, "12-21-1994");
  l.Carry(1, 0);
  // The first packet already in A's log (the run died before it left the inbox), and
  // the log's end torn by a second run killed in its write.
  l.Enter(0);
  const std::string first = League::Read(League::Named("in", "tumbler-7-1-2-1.tlp"));
  league::LeagueRecord r;
  std::string why;
  ASSERT_TRUE(league::ParsePacket(first, r, why));
  const std::string text = league::LeagueLogText(r);
  League::Write(league::kLeagueLogName, text + text.substr(0, 17));
  league::ImportCounts n = l.Import(0);
  EXPECT_EQ(n.taken, 1);
  EXPECT_EQ(n.duplicates, 1);
  int records = 0;
  league::ForEachLeagueRecord(League::Read(league::kLeagueLogName),
                              [&](const league::LeagueRecord&, size_t) { ++records; });
  EXPECT_EQ(records, 2);
  EXPECT_NE(l.BoardFile(0).find(" 60000"), std::string::npos);
}

TEST(League, AnOutboxThatFailsKeepsThePacketForTheNextRun) {
  League l;
  l.Enter(0);
  // Without its directory, the link to B cannot take a packet, while the link to C still can.
  fs::remove(l.Dir(0) + "/out2");
  league::RecordGame("Ann", 50000, "12-20-1994");
  league::RecordGame("Ann", 70000, "12-21-1994");
  EXPECT_EQ(l.Outbox(0, 2).size(), 2u);  // the other link is not held up
  EXPECT_NE(League::Read("LINTEL.ERR").find("the packet waits"), std::string::npos);
  EXPECT_NE(l.BoardFile(0).find(" 70000"), std::string::npos);  // the local league board has it
  fs::create_directories(l.Dir(0) + "/out2");
  // The inbox is empty, so what this run does is deliver the packets that waited for B.
  l.Import(0);
  EXPECT_EQ(l.Outbox(0, 1), (std::vector<std::string>{"tumbler-7-1-1-1.tlp", "tumbler-7-1-1-2.tlp"}));
  EXPECT_EQ(l.Outbox(0, 2).size(), 2u);
}

TEST(League, SetupFailuresAreNamed) {
  // (label, change to board A before the game, what the error log says)
  struct Case {
    const char* label;
    std::function<void(League&)> change;
    const char* says;
  };
  const Case cases[] = {
      {"secret key readable by others", [](League&) { chmod("board.key", 0640); }, "chmod 600"},
      {"league file not the coordinator's",
       [](League& l) {
         std::string text = League::Read(l.h.Dir() + "/league.txt");
         // Changes one letter of a member's name. The file still parses, so the signature check
         // has to be what stops it.
         text[text.find("Alpha")] = 'X';
         League::Write(l.h.Dir() + "/league.txt", text);
       },
       "not the coordinator's"},
      {"another board's key", [](League& l) { League::Write("board.key", league::Hex(l.keys[1].secretKey)); chmod("board.key", 0600); },
       "is not the key of node 1"},
      {"node not a member",
       [](League&) {
         std::string conf = League::Read("tumbler.conf");
         // 15 is the length of "league_node = 1". Node 5 is well formed but not in the member
         // list.
         League::Write("tumbler.conf", conf.replace(conf.find("league_node = 1"), 15, "league_node = 5"));
       },
       "is not a member"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    League l;
    l.Enter(0);
    c.change(l);
    // Needed for the case that rewrites tumbler.conf after Enter has read it.
    ReadSettings();
    league::RecordGame("Ann", 50000, "12-20-1994");
    EXPECT_NE(League::Read("LINTEL.ERR").find(c.says), std::string::npos) << League::Read("LINTEL.ERR");
    // With a setup that fails, no packet may reach an outbox.
    EXPECT_TRUE(l.Outbox(0, 1).empty());
  }
}

// B's files put back from a copy, then lost: its new games count everywhere, and no
// count it used before is used again.
TEST(League, ARestoredOrLostBoardsNewGamesCount) {
  League l;
  l.Enter(1);
  league::RecordGame("Bob", 10000, "12-20-1994");
  l.Carry(1, 0);
  const fs::path copy = l.h.Dir() + "/copy";
  fs::create_directories(copy);
  for (auto& e : fs::directory_iterator(l.Dir(1)))
    if (std::string(e.path().filename()).rfind("TBL", 0) == 0) fs::copy_file(e.path(), copy / e.path().filename());
  l.Enter(1);
  league::RecordGame("Bob", 20000, "12-21-1994");
  l.Carry(1, 0);
  EXPECT_EQ(l.Import(0).taken, 2);
  for (auto& e : fs::directory_iterator(copy))
    fs::copy_file(e.path(), l.Dir(1) + "/" + std::string(e.path().filename()), fs::copy_options::overwrite_existing);
  l.Enter(1);
  league::RecordGame("Bob", 30000, "12-22-1994");
  l.Carry(1, 0);
  for (auto& e : fs::directory_iterator(l.Dir(1)))
    if (std::string(e.path().filename()).rfind("TBL", 0) == 0) fs::remove(e.path());
  l.Enter(1);
  league::RecordGame("Bob", 40000, "12-23-1994");
  l.Carry(1, 0);
  league::ImportCounts n = l.Import(0);
  EXPECT_EQ(n.taken, 2);
  EXPECT_EQ(n.bad, 0);
  EXPECT_NE(l.BoardFile(0).find(" 40000"), std::string::npos) << l.BoardFile(0);
  EXPECT_NE(league::StatusText(l.SetupOf(0)).find("count begun anew 2 time(s)"), std::string::npos)
      << league::StatusText(l.SetupOf(0));
}

TEST(League, AConflictGoesToBadAndBackToItsBoard) {
  League l;
  l.Enter(1);
  league::RecordGame("Bob", 10000, "12-20-1994");
  const std::string sent = League::Read(League::Named(l.Dir(1) + "/out1", "tumbler-7-1-2-1.tlp"));
  l.Carry(1, 0);
  EXPECT_EQ(l.Import(0).taken, 1);
  // The same count and epoch, another game, signed by B's own key.
  std::string other = sent.substr(0, sent.find("signature "));
  other.replace(other.find("total  10000"), 12, "total  99000");
  other += "signature " + league::Hex(league::Sign(other, l.keys[1].secretKey)) + "\n";
  League::Write(l.Dir(0) + "/in/tumbler-7-1-2-1-x.tlp", other);
  league::ImportCounts n = l.Import(0);
  EXPECT_EQ(n.conflicts, 1);
  EXPECT_EQ(l.BoardFile(0).find(" 99000"), std::string::npos);
  const std::string status = league::StatusText(l.SetupOf(0));
  EXPECT_NE(status.find("tumbler-7-1-2-1-x.tlp: a different game under count 1"), std::string::npos) << status;
  EXPECT_NE(status.find("PROBLEM: 1 conflict(s)"), std::string::npos) << status;
  // B gets A's record back: B's import sees the clash too when it holds another game.
  EXPECT_EQ(l.Outbox(0, 1), std::vector<std::string>{"tumbler-7-1-2-1.tlp"});
  l.Enter(1);
  for (auto& e : fs::directory_iterator(l.Dir(1)))
    if (std::string(e.path().filename()).rfind("TBL", 0) == 0) fs::remove(e.path());
  // B's log now holds the forged game under that count (as a board that lost its log
  // and counted again would): the echo is a conflict on B's side.
  league::LeagueRecord forged;
  std::string why;
  ASSERT_TRUE(league::ParsePacket(other, forged, why)) << why;
  League::Write(league::kLeagueLogName, league::LeagueLogText(forged));
  l.Carry(0, 1);
  EXPECT_EQ(l.Import(1).conflicts, 1);
  EXPECT_NE(league::StatusText(l.SetupOf(1)).find("PROBLEM: 1 conflict(s)"), std::string::npos);
}

TEST(League, SetupFaultsAndMarksLoseNoGame) {
  League l;
  l.Enter(0);
  // A key others may read: the game is kept, status says why, and it goes once mended.
  chmod("board.key", 0644);
  league::RecordGame("Ann", 50000, "12-20-1994");
  EXPECT_TRUE(l.Outbox(0, 1).empty());
  EXPECT_NE(league::StatusText(l.SetupOf(0)).find("PROBLEM: league_key"), std::string::npos);
  chmod("board.key", 0600);
  l.Import(0);
  EXPECT_EQ(l.Outbox(0, 1), std::vector<std::string>{"tumbler-7-1-1-1.tlp"});
  EXPECT_NE(l.BoardFile(0).find(" 50000"), std::string::npos);
  // A sent mark inside a record (a log put back): everything is offered again.
  for (int to : {1, 2})
    for (auto& e : fs::directory_iterator(l.Dir(0) + "/out" + std::to_string(to + 1))) fs::remove(e.path());
  League::Write(league::kSentMarksName, "2 40 0123456789abcdef0123456789abcdef\n3 40 0123456789abcdef0123456789abcdef\n");
  l.Enter(0);
  league::RecordGame("Ann", 60000, "12-21-1994");
  EXPECT_EQ(l.Outbox(0, 1), (std::vector<std::string>{"tumbler-7-1-1-1.tlp", "tumbler-7-1-1-2.tlp"}));
  // C dropped from the league while A's settings still link to it: B still gets A's games.
  std::string text = l.LeagueText(7, 1);
  text.erase(text.find("member 3"));
  std::string signedText, why2;
  ASSERT_TRUE(league::SignLeagueText(text, l.coordinator.secretKey, signedText, why2));
  League::Write(l.h.Dir() + "/league.txt", signedText);
  l.Enter(0);
  league::RecordGame("Ann", 70000, "12-22-1994");
  EXPECT_EQ(l.Outbox(0, 1).size(), 3u);
  EXPECT_NE(league::StatusText(l.SetupOf(0)).find("names node 3, which is no member"), std::string::npos);
  // A new season's file: the menu's board is the new season's at once.
  l.WriteLeague(7, 2);
  l.Enter(0);
  EXPECT_EQ(league::LeagueBoardFile(), league::kLeagueBoardName);
  EXPECT_EQ(l.BoardFile(0), std::string(league::kLeagueBanner) + "\r\n");
}

// A game that ends after a hang-up while an import holds the league log: it gives way
// (the lock is waited for half a second at most) and the game is kept, then sent.
TEST(League, AGameAfterAHangUpGivesWayToAnImportAndIsKept) {
  League l;
  l.Enter(0);
  std::optional<platform::LockedFile> importing;
  ASSERT_EQ(platform::OpenLocked(league::kLeagueLogName, importing.emplace()), 0);
  platform::SetRunEnding(-1, [] { return true; });
  league::RecordGame("Ann", 50000, "12-20-1994");
  platform::SetRunEnding(-1, nullptr);
  importing.reset();
  EXPECT_TRUE(l.Outbox(0, 1).empty());
  EXPECT_NE(League::Read(league::kHeldName).find("Ann"), std::string::npos);
  l.Import(0);
  EXPECT_EQ(l.Outbox(0, 1), std::vector<std::string>{"tumbler-7-1-1-1.tlp"});
  EXPECT_FALSE(fs::exists(league::kHeldName));
}

TEST(League, CompactArchivesOtherSeasonsAndKeepsTheBoardAndTheCount) {
  League l;
  l.Enter(0);
  league::RecordGame("Ann", 50000, "12-20-1994");
  l.WriteLeague(7, 2);
  l.Enter(0);
  league::RecordGame("Ann", 60000, "12-21-1994");
  const std::string board = l.BoardFile(0);
  const std::string log = League::Read(league::kLeagueLogName);
  char arg0[] = "compact";
  char* argv[] = {arg0};
  EXPECT_EQ(league::LeagueCommand(1, argv), 0);
  const std::string now = League::Read(league::kLeagueLogName);
  EXPECT_LT(now.size(), log.size());
  EXPECT_NE(log.find(now), std::string::npos) << "this season's records kept as they were";
  EXPECT_EQ(l.BoardFile(0), board);
  bool archived = false;
  for (auto& e : fs::directory_iterator(l.Dir(0)))
    archived |= std::string(e.path().filename()).rfind(std::string(league::kLeagueLogName) + ".", 0) == 0 &&
                League::Read(e.path()) == log;
  EXPECT_TRUE(archived);
  // Nothing is offered again, and the count goes on in its epoch.
  for (auto& e : fs::directory_iterator(l.Dir(0) + "/out2")) fs::remove(e.path());
  league::RecordGame("Ann", 70000, "12-22-1994");
  EXPECT_EQ(l.Outbox(0, 1), std::vector<std::string>{"tumbler-7-2-1-2.tlp"});
  EXPECT_EQ(league::StatusText(l.SetupOf(0)).find("begun anew"), std::string::npos);
}

TEST(LeagueFile, SignSaysWhatIsWrongWithTheText) {
  const league::KeyPair k = league::MakeKeyPair();
  const std::string good = "tumbler league 1\nleague 7\nseason 1\nmember 1 21:1/101@fsxtest " +
                           league::Hex(k.publicKey) + " Alpha BBS\n";
  std::string crlf = good;
  for (size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) crlf.insert(at, "\r");
  const std::pair<std::string, const char*> cases[] = {
      {good + "\n", "it has a blank line"},
      {crlf, "CR LF line ends"},
      {good.substr(0, good.size() - 1), "its last line has no line end"},
      {"tumbler league 1\nleague 7\nseason 1\nrevision 0\n" + good.substr(good.find("member")), "revision line"},
  };
  for (const auto& [text, says] : cases) {
    std::string out, why;
    EXPECT_FALSE(league::SignLeagueText(text, k.secretKey, out, why)) << says;
    EXPECT_NE(why.find(says), std::string::npos) << why;
  }
  std::string out, why;
  EXPECT_TRUE(league::SignLeagueText(good, k.secretKey, out, why)) << why;
}

// The board a game's end makes (its rows moved one by one) is the board an import or
// a rebuild makes of the same games, whatever order they came in.
// Packets for a later league file wait, each noted once, and no more than a thousand.
TEST(League, WaitingPacketsAreNotedOnceAndBounded) {
  League l;
  l.Enter(0);
  for (long seq = 1; seq <= 1001; ++seq) {
    league::LeagueRecord r;
    ASSERT_TRUE(league::RecordFields("Bob", " 100", "12-20-1994", r));
    r.league = 7, r.season = 2, r.revision = 1, r.node = 2, r.epoch = 9, r.seq = seq, r.board = "Beta BBS";
    r.signature = league::Sign(league::PacketSignedText(r), l.keys[1].secretKey);
    League::Write("in/" + league::PacketName(r), league::PacketText(r));
  }
  league::ImportCounts n = l.Import(0);
  EXPECT_EQ(n.waiting, 1000);
  EXPECT_EQ(n.bad, 1);
  EXPECT_EQ(l.Import(0).waiting, 1000);
  const std::string log = League::Read("LINTEL.ERR");
  size_t notes = 0;
  for (size_t at = 0; (at = log.find("waits for the new league file", at)) != std::string::npos; ++at) ++notes;
  EXPECT_EQ(notes, 1000u);
  EXPECT_NE(log.find("more than 1000 packets wait"), std::string::npos);
}

TEST(LeagueBoard, OneByOneIsTheWholeBuild) {
  std::vector<league::LeagueRecord> games;
  unsigned seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int k = 0; k < 300; ++k) {
    league::LeagueRecord r;
    r.node = 1 + next() % 3;
    r.epoch = 1 + next() % 2;
    r.seq = k + 1;
    r.board = "Board " + std::to_string(r.node);
    r.name = next() % 10 == 0 ? "" : "P" + std::to_string(next() % 40);
    r.total = " " + std::to_string(1 + next() % 50);
    r.date = "12-20-1994";
    games.push_back(r);
  }
  std::vector<league::BoardRow> whole, oneByOne;
  league::MergeRows(whole, games);
  std::string rows, board = league::BoardText({});
  for (size_t k = games.size(); k-- > 0;) {
    league::MergeRows(oneByOne, {games[k]});
    std::vector<league::BoardRow> back;
    ASSERT_TRUE(league::ReadRows(league::RowsText(oneByOne), back));
    oneByOne = back;
    // The same game spliced into the texts, as a game's end does it.
    std::string newRows, newBoard;
    ASSERT_TRUE(league::SpliceRow(rows, board, games[k], newRows, newBoard));
    rows = newRows, board = newBoard;
    ASSERT_EQ(rows, league::RowsText(oneByOne)) << k;
    ASSERT_EQ(board, league::BoardText(oneByOne)) << k;
  }
  EXPECT_EQ(league::BoardText(oneByOne), league::BoardText(whole));
  EXPECT_EQ(league::BoardText(whole), league::BuildLeagueBoard(games));
}

TEST(LeaguePacket, ReadsBackWhatItWrote) {
  league::KeyPair k = league::MakeKeyPair();
  league::LeagueRecord r;
  ASSERT_TRUE(league::RecordFields("  J\x07ne  ", " 1E+07", "12-20-1994", r));
  EXPECT_EQ(r.name, "J ne");  // cleaned as the score log cleans a name
  // RecordFields fills just name, total and date. The rest has to be set before signing, because
  // PacketSignedText covers all of them.
  r.league = 7, r.season = 2, r.node = 3, r.seq = 41, r.board = "Gamma BBS";
  r.signature = league::Sign(league::PacketSignedText(r), k.secretKey);
  league::LeagueRecord back;
  std::string why;
  ASSERT_TRUE(league::ParsePacket(league::PacketText(r), back, why)) << why;
  EXPECT_EQ(league::PacketText(back), league::PacketText(r));
  EXPECT_TRUE(league::Verify(league::PacketSignedText(back), back.signature, k.publicKey));
  EXPECT_EQ(league::PacketName(r), "tumbler-7-2-3-41.tlp");
  // The league log gives back the same packet, so a forwarded one is the sender's own.
  std::vector<std::string> again;
  league::ForEachLeagueRecord(league::LeagueLogText(r), [&](const league::LeagueRecord& o, size_t) {
    again.push_back(league::PacketText(o));
  });
  EXPECT_EQ(again, std::vector<std::string>{league::PacketText(r)});
  EXPECT_FALSE(league::RecordFields("Jane", "120000", "12-20-1994", r)) << "a total not as NumberText writes it";
  // Both refused calls overwrite fields of r, so they come after the comparisons.
  EXPECT_FALSE(league::RecordFields("Jane", " 120000", "2026-12-20", r));
}

}  // namespace
