// One game's record as it travels between boards (a signed packet file) and as the
// league log keeps it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace league {

struct LeagueRecord {
  long league = 0;
  long season = 0;
  long node = 0;  // the board the game was played on
  long seq = 0;   // that board's count of its games this season, from 1
  // When the board began the count seq belongs to (seconds since 2026): a board whose
  // league files were lost or put back starts a new one, so its counts are new. 0 in
  // packets of the first form, which had none.
  long epoch = 0;
  long revision = 0;  // the league file's revision the game was played under (0: unknown)
  std::string board;
  std::string name;
  std::string total;  // NumberText of the total
  std::string date;   // mm-dd-yyyy as the board's clock had it
  std::string signature;
};

// A packet is small; anything larger is not one.
constexpr size_t kMaxPacket = 4096;
constexpr size_t kMaxName = 255;

// A record's place among its board's games: later epochs after earlier ones.
inline bool Before(const LeagueRecord& a, const LeagueRecord& b) {
  if (a.epoch != b.epoch) return a.epoch < b.epoch;
  return a.seq < b.seq;
}

// The bytes the board's key signs, and the whole packet file.
std::string PacketSignedText(const LeagueRecord& rec);
std::string PacketText(const LeagueRecord& rec);
// The packet's file name: the sender and its count, so no two ever share one.
std::string PacketName(const LeagueRecord& rec);
// True when the file names a packet (what the import takes from the inbox).
bool IsPacketName(std::string_view name);
// A packet read back: false with `why` when it is not one of well-formed fields (the
// signature is checked by the import, which knows the members).
bool ParsePacket(std::string_view bytes, LeagueRecord& rec, std::string& why);
// The fields a game's end gives, as a record's texts (the name cleaned as the score log
// cleans it); false when they cannot make a packet.
bool RecordFields(std::string_view name, std::string_view total, std::string_view date, LeagueRecord& rec);

// The league log: the score log's record (name, board, total, date, each CR LF ended)
// and a fifth line with where it came from (league, season, node, count, signature).
std::string LeagueLogText(const LeagueRecord& rec);
// Each whole record of the log in order, with the offset just past it. Lines that do
// not make a record (a record cut short, then mended) are passed over.
void ForEachLeagueRecord(std::string_view log, const std::function<void(const LeagueRecord&, size_t end)>& fn);
// The same with the offset where each record starts.
void ForEachLeagueRecordAt(std::string_view log,
                           const std::function<void(const LeagueRecord&, size_t start, size_t end)>& fn);
// What to write ahead of the next record so that it starts a record of its own.
std::string LeagueLogRepair(std::string_view log);

// A line of the league scoreboard with where its game came from, as the board's rows
// file (TBLGROWS.DAT) keeps them, so that new games go in without the league log.
struct BoardRow {
  long node = 0, epoch = 0, seq = 0;
  std::string name, board, total, date;
  float key = 0;
};
// The rows with the added records' players' last games in, in the board's order.
void MergeRows(std::vector<BoardRow>& rows, const std::vector<LeagueRecord>& added);
std::string RowsText(const std::vector<BoardRow>& rows);
bool ReadRows(std::string_view text, std::vector<BoardRow>& rows);
std::string BoardText(const std::vector<BoardRow>& rows);
// One game into the rows file's text and the board's text as they are, without reading
// every row (a game's end): false when the texts are not of their form.
bool SpliceRow(std::string_view rows, std::string_view board, const LeagueRecord& r, std::string& newRows,
               std::string& newBoard);

// The league scoreboard from the records of one league and season: every player known
// by name and board, with the total and date of that board's last game of theirs;
// highest total first, ties by board node and then game count.
std::string BuildLeagueBoard(const std::vector<LeagueRecord>& records);
inline constexpr std::string_view kLeagueBanner = "************************LEAGUE SCORES****************************";

}  // namespace league
