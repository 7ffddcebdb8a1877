// The league's packet and log readers on arbitrary bytes.
// Input: the bytes, read as a packet and as a league log.
// Invariants: a packet that reads is the one text PacketText writes for it; every
// record of a log gives back its own log text; and a record appended after the log's
// repair always counts, after every record the log had (a torn end never swallows it);
// a board's rows file, as read, takes a new game.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_door.h"
#include "league/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  league::LeagueRecord r;
  std::string why;
  if (league::ParsePacket(bytes, r, why)) FUZZ_CHECK(league::PacketText(r) == bytes, why);

  std::vector<std::string> before;
  size_t last = 0;
  league::ForEachLeagueRecord(bytes, [&](const league::LeagueRecord& rec, size_t end) {
    FUZZ_CHECK(end > last && end <= bytes.size(), std::to_string(end));
    last = end;
    std::vector<std::string> again;
    league::ForEachLeagueRecord(league::LeagueLogText(rec), [&](const league::LeagueRecord& o, size_t) {
      again.push_back(league::LeagueLogText(o));
    });
    FUZZ_CHECK(again == std::vector<std::string>{league::LeagueLogText(rec)}, league::LeagueLogText(rec));
    before.push_back(league::LeagueLogText(rec));
  });

  league::LeagueRecord added;
  added.league = 7, added.season = 1, added.node = 2, added.seq = 3, added.epoch = 5, added.revision = 2;
  added.board = "Beta BBS", added.name = "Bob", added.total = " 90000", added.date = "12-20-1994";
  added.signature.assign(64, 'x');
  const std::string log = bytes + league::LeagueLogRepair(bytes) + league::LeagueLogText(added);
  std::vector<std::string> after;
  league::ForEachLeagueRecord(
      log, [&](const league::LeagueRecord& rec, size_t) { after.push_back(league::LeagueLogText(rec)); });
  FUZZ_CHECK(!after.empty() && after.back() == league::LeagueLogText(added), "the appended record is lost");
  after.pop_back();
  FUZZ_CHECK(after == before, "the repair changed the records before it");

  // The board's rows file as read back: whatever it holds, a merge keeps one line per
  // player, and the board is made of them.
  std::vector<league::BoardRow> rows;
  if (league::ReadRows(bytes, rows)) {
    league::MergeRows(rows, {added});
    const std::string board = league::BoardText(rows);
    FUZZ_CHECK(board.find("Bob.") != std::string::npos, board);
  }
  return 0;
}
