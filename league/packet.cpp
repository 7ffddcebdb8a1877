#include "league/packet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <span>
#include <tuple>
#include <utility>

#include "league/fields.h"
#include "league/keys.h"
#include "league/league_file.h"
#include "scoretext/score_text.h"

namespace league {

namespace {

constexpr std::string_view kHeader = "tumbler league packet 1\n";
// The form with the board's epoch and the league file's revision.
constexpr std::string_view kHeader2 = "tumbler league packet 2\n";

bool DateForm(std::string_view d) {
  // The length test comes first and makes the fixed indexes valid. "2026-12-20" fails because its
  // third character is a digit.
  if (d.size() != 10 || d[2] != '-' || d[5] != '-') return false;
  for (size_t k : {0, 1, 3, 4, 6, 7, 8, 9})
    if (d[k] < '0' || d[k] > '9') return false;
  return true;
}

// A total as NumberText writes it, and nothing else: the log and the packet must give
// back the same bytes.
bool TotalForm(std::string_view t) {
  float v = 0;
  // Reads the number and writes it again: " 120000" comes back the same, while "120000" lacks the
  // leading space and is refused.
  return ParseLeadingNumber(t, v) && NumberText(v) == t;
}

bool NameForm(std::string_view n) { return n.size() <= kMaxName && PlainText(n) && LogName(n) == n; }

std::string Number(long v) { return std::to_string(v); }

// In lower case only, as PacketText writes it: one text for each packet.
bool SignatureHex(std::string_view hex, std::string& signature) {
  return FromHex(hex, kSignatureBytes, signature) && Hex(signature) == hex;
}

}  // namespace

std::string PacketSignedText(const LeagueRecord& r) {
  if (r.epoch == 0)
    return std::string(kHeader) + FieldLine("league", Number(r.league)) + FieldLine("season", Number(r.season)) +
           FieldLine("node", Number(r.node)) + FieldLine("seq", Number(r.seq)) + FieldLine("board", r.board) +
           FieldLine("name", r.name) + FieldLine("total", r.total) + FieldLine("date", r.date);
  return std::string(kHeader2) + FieldLine("league", Number(r.league)) + FieldLine("season", Number(r.season)) +
         FieldLine("revision", Number(r.revision)) + FieldLine("node", Number(r.node)) +
         FieldLine("epoch", Number(r.epoch)) + FieldLine("seq", Number(r.seq)) + FieldLine("board", r.board) +
         FieldLine("name", r.name) + FieldLine("total", r.total) + FieldLine("date", r.date);
}

std::string PacketText(const LeagueRecord& r) { return PacketSignedText(r) + FieldLine("signature", Hex(r.signature)); }

std::string PacketName(const LeagueRecord& r) {
  return "tumbler-" + Number(r.league) + "-" + Number(r.season) + "-" + Number(r.node) + "-" + Number(r.seq) +
         (r.epoch != 0 ? "-" + Number(r.epoch) : std::string()) + ".tlp";
}

bool IsPacketName(std::string_view name) { return name.substr(0, 8) == "tumbler-"; }

bool ParsePacket(std::string_view bytes, LeagueRecord& r, std::string& why) {
  r = LeagueRecord{};
  if (bytes.size() > kMaxPacket) return Fail(why, "larger than a packet");
  std::string_view rest = bytes, v;
  const bool second = rest.substr(0, kHeader2.size()) == kHeader2;
  if (!second && rest.substr(0, kHeader.size()) != kHeader) return Fail(why, "not a league packet");
  rest.remove_prefix(kHeader.size());
  const std::pair<const char*, long*> first[] = {
      {"league", &r.league}, {"season", &r.season}, {"node", &r.node}, {"seq", &r.seq}};
  const std::pair<const char*, long*> later[] = {{"league", &r.league},     {"season", &r.season},
                                                 {"revision", &r.revision}, {"node", &r.node},
                                                 {"epoch", &r.epoch},       {"seq", &r.seq}};
  for (auto [key, field] : second ? std::span<const std::pair<const char*, long*>>(later)
                                  : std::span<const std::pair<const char*, long*>>(first))
    if (!TakeField(rest, key, v) || !WholeNumber(v,
                                                 key == std::string_view("node")    ? kMaxNode
                                                 : key == std::string_view("epoch") ? kMaxEpoch
                                                                                    : kMaxNumber,
                                                 *field))
      return Fail(why, std::string("its ") + key + " line is missing or wrong (cut short?)");
  const std::pair<const char*, std::string*> texts[] = {
      {"board", &r.board}, {"name", &r.name}, {"total", &r.total}, {"date", &r.date}};
  for (auto [key, field] : texts) {
    // An empty name is a record too: the local log takes it, the board leaves it out.
    if (key == std::string_view("name") && rest.substr(0, 5) == "name\n") {
      rest.remove_prefix(5);
      continue;
    }
    if (!TakeField(rest, key, v))
      return Fail(why, std::string("its ") + key + " line is missing or wrong (cut short?)");
    *field = v;
  }
  if (!NameForm(r.name) || r.board.empty() || r.board.size() > kMaxBoardName || !TotalForm(r.total) ||
      !DateForm(r.date))
    return Fail(why, "a field is not of its form");
  if (!TakeField(rest, "signature", v) || !SignatureHex(v, r.signature))
    return Fail(why, "its signature line is missing or wrong (cut short?)");
  if (!rest.empty()) return Fail(why, "bytes after its signature");
  return true;
}

bool RecordFields(std::string_view name, std::string_view total, std::string_view date, LeagueRecord& r) {
  r.name = LogName(name);
  // The cut can leave a space at the end, so trailing spaces are removed after it.
  if (r.name.size() > kMaxName) r.name.resize(kMaxName);
  while (!r.name.empty() && r.name.back() == ' ') r.name.pop_back();
  r.total = total;
  r.date = date;
  return TotalForm(r.total) && DateForm(r.date);
}

std::string LeagueLogText(const LeagueRecord& r) {
  std::string origin =
      Number(r.league) + " " + Number(r.season) + " " + Number(r.node) + " " + Number(r.seq) + " " + Hex(r.signature);
  if (r.epoch != 0) origin += " " + Number(r.epoch) + " " + Number(r.revision);
  return r.name + "\r\n" + r.board + "\r\n" + r.total + " \r\n" + r.date + "\r\n" + origin + "\r\n";
}

void ForEachLeagueRecord(std::string_view log, const std::function<void(const LeagueRecord&, size_t)>& fn) {
  ForEachLeagueRecordAt(log, [&](const LeagueRecord& r, size_t, size_t end) { fn(r, end); });
}

void ForEachLeagueRecordAt(std::string_view log,
                           const std::function<void(const LeagueRecord&, size_t start, size_t end)>& fn) {
  size_t pos = 0;
  std::string_view lines[5];
  int have = 0;
  std::string_view line;
  while (NextLogLine(log, pos, line)) {
    lines[have++] = line;
    if (have < 5) continue;
    have = 0;
    LeagueRecord r;
    std::string_view o = lines[4];
    long* numbers[] = {&r.league, &r.season, &r.node, &r.seq};
    bool ok = true;
    for (long* n : numbers) {
      size_t sp = o.find(' ');
      ok = ok && sp != std::string_view::npos && WholeNumber(o.substr(0, sp), kMaxNumber, *n);
      if (ok) o.remove_prefix(sp + 1);
    }
    // "... SIGNATURE EPOCH REVISION" in the second form.
    if (ok && o.size() > 2 * kSignatureBytes) {
      std::string_view tail = o.substr(2 * kSignatureBytes);
      size_t sp = tail.find(' ', 1);
      ok = tail[0] == ' ' && sp != std::string_view::npos && WholeNumber(tail.substr(1, sp - 1), kMaxEpoch, r.epoch) &&
           WholeNumber(tail.substr(sp + 1), kMaxNumber, r.revision);
      o = o.substr(0, 2 * kSignatureBytes);
    }
    std::string_view total = lines[2];
    if (!total.empty() && total.back() == ' ') total.remove_suffix(1);
    r.name = lines[0];
    r.board = lines[1];
    r.total = total;
    r.date = lines[3];
    if (!ok || !SignatureHex(o, r.signature) || !TotalForm(r.total) || !DateForm(r.date) || r.board.empty()) continue;
    fn(r, static_cast<size_t>(lines[0].data() - log.data()), pos);
  }
}

std::string LeagueLogRepair(std::string_view log) {
  std::string fix;
  // Returns the line ends to append, not a mended log. With seven whole lines and a torn eighth,
  // the eighth is closed and two empty lines bring the count to ten, so the next record starts a
  // new group. A log of whole groups gives an empty string.
  size_t lines = static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  if (!log.empty() && log.back() != '\n') {
    // A write cut between the two bytes of a line end needs just the second.
    fix = log.back() == '\r' ? "\n" : "\r\n";
    ++lines;
  }
  while (lines % 5 != 0) {
    fix += "\r\n";
    ++lines;
  }
  return fix;
}

namespace {

float KeyOf(BoardRow& r) {
  if (std::isnan(r.key)) r.key = LeadingValue(r.total);
  return r.key;
}

// Ranked as the board shows them: highest total first, ties by node and count (keys
// read first).
bool Ranks(const BoardRow& a, const BoardRow& b) {
  if (a.key != b.key) return a.key > b.key;
  if (a.node != b.node) return a.node < b.node;
  if (a.epoch != b.epoch) return a.epoch < b.epoch;
  return a.seq < b.seq;
}

}  // namespace

void MergeRows(std::vector<BoardRow>& rows, const std::vector<LeagueRecord>& added) {
  // Each player's last game: the highest count of the board it was played on, whatever
  // order the packets came in, so every member makes the same board.
  auto later = [](const BoardRow& held, const LeagueRecord& r) {
    return std::tuple(held.node, held.epoch, held.seq) < std::tuple(r.node, r.epoch, r.seq);
  };
  auto rowOf = [](const LeagueRecord& r) {
    return BoardRow{r.node, r.epoch, r.seq, r.name, r.board, r.total, r.date, LeadingValue(r.total)};
  };
  if (added.size() <= 8) {
    // A game's end: each row moved to its place, the board otherwise as it was.
    for (const LeagueRecord& r : added) {
      if (r.name.empty()) continue;
      auto held = std::find_if(rows.begin(), rows.end(),
                               [&](const BoardRow& row) { return row.name == r.name && row.board == r.board; });
      if (held != rows.end() && !later(*held, r)) continue;
      if (held != rows.end()) rows.erase(held);
      BoardRow row = rowOf(r);
      auto place = std::upper_bound(rows.begin(), rows.end(), row, [](const BoardRow& a, BoardRow& b) {
        KeyOf(b);
        return Ranks(a, b);
      });
      rows.insert(place, std::move(row));
    }
    return;
  }
  std::map<std::pair<std::string, std::string>, size_t> at;
  for (size_t k = 0; k < rows.size(); ++k) at[{rows[k].name, rows[k].board}] = k;
  for (const LeagueRecord& r : added) {
    if (r.name.empty()) continue;
    auto found = at.find(std::pair(r.name, r.board));
    if (found == at.end()) {
      at[{r.name, r.board}] = rows.size();
      rows.push_back(rowOf(r));
    } else if (later(rows[found->second], r)) {
      rows[found->second] = rowOf(r);
    }
  }
  for (BoardRow& row : rows) KeyOf(row);
  std::stable_sort(rows.begin(), rows.end(), Ranks);
}

std::string RowsText(const std::vector<BoardRow>& rows) {
  std::string out;
  out.reserve(rows.size() * 64);
  char numbers[64];
  for (const BoardRow& r : rows) {
    char* at = numbers;
    for (long n : {r.node, r.epoch, r.seq}) {
      at = std::to_chars(at, numbers + sizeof numbers, n).ptr;
      *at++ = ' ';
    }
    at[-1] = '\t';
    out.append(numbers, static_cast<size_t>(at - numbers));
    for (const std::string* field : {&r.name, &r.board, &r.total}) {
      out += *field;
      out += '\t';
    }
    out += r.date;
    out += '\n';
  }
  return out;
}

bool ReadRows(std::string_view text, std::vector<BoardRow>& rows) {
  rows.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) return false;
    std::string_view line = text.substr(pos, lf - pos);
    pos = lf + 1;
    std::string_view parts[5];
    for (int k = 0; k < 5; ++k) {
      size_t tab = k < 4 ? line.find('\t') : line.size();
      if (tab == std::string_view::npos) return false;
      parts[k] = line.substr(0, tab);
      line.remove_prefix(k < 4 ? tab + 1 : tab);
    }
    BoardRow r;
    const char* at = parts[0].data();
    const char* end = at + parts[0].size();
    for (long* n : {&r.node, &r.epoch, &r.seq}) {
      auto [next, ec] = std::from_chars(at, end, *n);
      if (ec != std::errc() || (next != end && *next != ' ')) return false;
      at = next == end ? end : next + 1;
    }
    if (at != end) return false;
    r.name = parts[1], r.board = parts[2], r.total = parts[3], r.date = parts[4];
    r.key = std::numeric_limits<float>::quiet_NaN();  // read when it is compared
    rows.push_back(std::move(r));
  }
  return true;
}

std::string BoardText(const std::vector<BoardRow>& rows) {
  std::string out(kLeagueBanner);
  out.reserve(rows.size() * 72 + out.size() + 2);
  out += "\r\n";
  auto pad = [&](const std::string& s) {
    out += s;
    if (s.size() < 20) out.append(20 - s.size(), '.');
  };
  for (const BoardRow& r : rows) {
    pad(r.name);
    pad(r.board);
    pad(r.total);
    out += r.date;
    out += "\r\n";
  }
  return out;
}

namespace {

// Where each line starts, from `from` on, and the text's end; false when the text
// ends inside a line.
bool LineStarts(std::string_view text, size_t from, std::vector<size_t>& at) {
  for (size_t pos = from; pos < text.size();) {
    const size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) return false;
    at.push_back(pos);
    pos = lf + 1;
  }
  at.push_back(text.size());
  return true;
}

// A rows line's fields: "NODE EPOCH SEQ\tNAME\tBOARD\tTOTAL\tDATE".
bool RowFields(std::string_view l, std::string_view (&f)[5]) {
  for (int n = 0; n < 4; ++n) {
    const size_t tab = l.find('\t');
    if (tab == std::string_view::npos) return false;
    f[n] = l.substr(0, tab);
    l.remove_prefix(tab + 1);
  }
  f[4] = l;
  return true;
}

// The count and the rank of a rows line.
bool RowOf(std::string_view l, BoardRow& row) {
  std::string_view f[5];
  if (!RowFields(l, f)) return false;
  const char* at = f[0].data();
  const char* end = at + f[0].size();
  for (long* n : {&row.node, &row.epoch, &row.seq}) {
    auto [next, ec] = std::from_chars(at, end, *n);
    if (ec != std::errc()) return false;
    at = next == end ? end : next + 1;
  }
  float v = 0;
  ParseLeadingNumber(f[3], v);  // as LeadingValue takes it
  row.key = v;
  return true;
}

// The lines of the rows and of the board, one for one, and the player's held line
// among them (`count` when there is none).
struct Spliced {
  std::string_view rows;
  std::vector<size_t> rowAt, boardAt;
  size_t count = 0, held = 0;
};

std::string_view RowLine(const Spliced& s, size_t k) {
  return s.rows.substr(s.rowAt[k], s.rowAt[k + 1] - s.rowAt[k] - 1);
}

// The k-th of the lines other than the held one.
size_t Other(const Spliced& s, size_t k) { return k < s.held ? k : k + 1; }

// The text up to the place (before the `lo`-th other line), without the held line, the
// new line, then the rest.
void SpliceText(const Spliced& s, size_t lo, std::string_view text, const std::vector<size_t>& at,
                const std::string& added, std::string& out) {
  const size_t others = s.held < s.count ? s.count - 1 : s.count;
  out.clear();
  out.reserve(text.size() + added.size());
  const size_t place = lo < others ? at[Other(s, lo)] : at[s.count];
  const size_t cut = s.held < s.count ? at[s.held] : text.size();
  const size_t cutEnd = s.held < s.count ? at[s.held + 1] : text.size();
  auto copy = [&](size_t from, size_t to) {
    if (s.held < s.count && from < cutEnd && cut < to) {
      out.append(text.substr(from, cut - from));
      out.append(text.substr(cutEnd, to - cutEnd));
    } else {
      out.append(text.substr(from, to - from));
    }
  };
  copy(0, place);
  out += added;
  copy(place, text.size());
}

}  // namespace

bool SpliceRow(std::string_view rows, std::string_view board, const LeagueRecord& r, std::string& newRows,
               std::string& newBoard) {
  // Where each line starts, in the rows and in the board (after its banner line).
  const std::string banner = std::string(kLeagueBanner) + "\r\n";
  if (board.substr(0, banner.size()) != banner) return false;
  Spliced s;
  s.rows = rows;
  if (!LineStarts(rows, 0, s.rowAt) || !LineStarts(board, banner.size(), s.boardAt) ||
      s.rowAt.size() != s.boardAt.size())
    return false;
  s.count = s.rowAt.size() - 1;
  if (r.name.empty()) {
    newRows.assign(rows);
    newBoard.assign(board);
    return true;
  }
  s.held = s.count;
  for (size_t k = 0; k < s.count && s.held == s.count; ++k) {
    std::string_view f[5];
    if (!RowFields(RowLine(s, k), f)) return false;
    if (f[1] == r.name && f[2] == r.board) s.held = k;
  }
  BoardRow fresh{r.node, r.epoch, r.seq, r.name, r.board, r.total, r.date, LeadingValue(r.total)};
  if (s.held < s.count) {
    BoardRow old;
    if (!RowOf(RowLine(s, s.held), old)) return false;
    if (std::tuple(old.node, old.epoch, old.seq) >= std::tuple(r.node, r.epoch, r.seq)) {
      newRows.assign(rows);
      newBoard.assign(board);
      return true;
    }
  }
  // Its place among the other lines: the first that ranks below it.
  const size_t others = s.held < s.count ? s.count - 1 : s.count;
  size_t lo = 0, hi = others;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    BoardRow there;
    if (!RowOf(RowLine(s, Other(s, mid)), there)) return false;
    if (Ranks(fresh, there))
      hi = mid;
    else
      lo = mid + 1;
  }
  SpliceText(s, lo, rows, s.rowAt, RowsText({fresh}), newRows);
  SpliceText(s, lo, board, s.boardAt, BoardText({fresh}).substr(banner.size()), newBoard);
  return true;
}

std::string BuildLeagueBoard(const std::vector<LeagueRecord>& records) {
  std::vector<BoardRow> rows;
  MergeRows(rows, records);
  return BoardText(rows);
}

}  // namespace league
