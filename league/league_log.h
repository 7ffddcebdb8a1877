// The league log and the files made from it, shared by the game's end, the import,
// `league status` and the league's commands; no other room uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "league/league.h"
#include "platform/file_ops.h"
#include "platform/files.h"

namespace league {

// One count held in the index file: 40 bytes each, in the log's order.
struct Held {
  int64_t node = 0, epoch = 0, seq = 0;
  uint64_t sig = 0;   // the signature's first eight bytes: the same count, the same game?
  int64_t start = 0;  // where its record starts in the log
};
static_assert(sizeof(Held) == 40);

struct Key {
  int64_t node, epoch, seq;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  size_t operator()(const Key& k) const {
    return std::hash<int64_t>{}(k.node * 0x9E3779B97F4A7C15ll ^ k.epoch * 0xC2B2AE3D27D4EB4Fll ^ k.seq);
  }
};

// The state file: what the index, the rows and the board were made for, the log as
// it was left, and this board's count.
struct State {
  long league = 0, season = 0;
  long epoch = 0, seq = 0;
  platform::FileState log;
  int64_t indexBytes = 0;
  uint64_t chain = 0;  // a new number with each rebuild of the index
};

// The sent marks: for each link, the offset into the log up to which its records are
// placed, and the signature of the record that ends there, which proves the offset.
struct Mark {
  size_t offset = 0;
  std::string sig;
};

// Games kept while the set-up was broken: name, total and date, each CR LF ended.
struct HeldGame {
  std::string name, total, date;
};

std::string Where(const std::string& path);
std::string Reason(int code);
bool Current(const Setup& s, const LeagueRecord& r);

int PlacePacket(const std::string& outbox, const std::string& name, const std::string& bytes);
Held HeldOf(const LeagueRecord& r, int64_t start);
Key KeyOf(const Held& h);
Key KeyOf(const LeagueRecord& r);

bool ReadState(State& st);
int WriteState(platform::LockedFile& file, State& st);
std::string LogPath();
int Rebuild(const Setup& s, platform::LockedFile& file, State& st);
int OpenCurrent(const Setup& s, platform::LockedFile& file, State& st);
int AppendRecords(platform::LockedFile& file, State& st, const std::vector<LeagueRecord>& records,
                  std::vector<int64_t>* starts = nullptr);

std::map<long, Mark> ReadMarks();
bool ForLink(const Setup& s, const Link& link, const LeagueRecord& r);
void Flush(const Setup& s, platform::LockedFile& file, int64_t logSize);

std::vector<HeldGame> ReadHeld();
int RecordGames(const Setup& s, std::vector<LeagueRecord> games);
void KeepFile(const Setup& s);

}  // namespace league
