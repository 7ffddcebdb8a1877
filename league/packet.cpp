#include "league/packet.h"

#include <algorithm>
#include <map>
#include <utility>

#include "league/fields.h"
#include "scoretext/score_text.h"
#include "league/keys.h"
#include "league/league_file.h"

namespace league {

namespace {

constexpr std::string_view kHeader = "tumbler league packet 1\n";

bool DateForm(std::string_view d) {
  if (d.size() != 10 || d[2] != '-' || d[5] != '-') return false;
  for (size_t k : {0, 1, 3, 4, 6, 7, 8, 9})
    if (d[k] < '0' || d[k] > '9') return false;
  return true;
}

// A total as NumberText writes it, and nothing else: the log and the packet must give
// back the same bytes.
bool TotalForm(std::string_view t) {
  float v = 0;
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
  return std::string(kHeader) + FieldLine("league", Number(r.league)) + FieldLine("season", Number(r.season)) +
         FieldLine("node", Number(r.node)) + FieldLine("seq", Number(r.seq)) + FieldLine("board", r.board) +
         FieldLine("name", r.name) + FieldLine("total", r.total) + FieldLine("date", r.date);
}

std::string PacketText(const LeagueRecord& r) { return PacketSignedText(r) + FieldLine("signature", Hex(r.signature)); }

std::string PacketName(const LeagueRecord& r) {
  return "tumbler-" + Number(r.league) + "-" + Number(r.season) + "-" + Number(r.node) + "-" + Number(r.seq) + ".tlp";
}

bool IsPacketName(std::string_view name) { return name.substr(0, 8) == "tumbler-"; }

bool ParsePacket(std::string_view bytes, LeagueRecord& r, std::string& why) {
  r = LeagueRecord{};
  if (bytes.size() > kMaxPacket) return Fail(why, "larger than a packet");
  std::string_view rest = bytes, v;
  if (rest.substr(0, kHeader.size()) != kHeader) return Fail(why, "not a league packet");
  rest.remove_prefix(kHeader.size());
  const std::pair<const char*, long*> numbers[] = {
      {"league", &r.league}, {"season", &r.season}, {"node", &r.node}, {"seq", &r.seq}};
  for (auto [key, field] : numbers)
    if (!TakeField(rest, key, v) || !WholeNumber(v, key == std::string_view("node") ? kMaxNode : kMaxNumber, *field))
      return Fail(why, std::string("its ") + key + " line is missing or wrong (cut short?)");
  const std::pair<const char*, std::string*> texts[] = {
      {"board", &r.board}, {"name", &r.name}, {"total", &r.total}, {"date", &r.date}};
  for (auto [key, field] : texts) {
    // An empty name is a record too: the local log takes it, the board leaves it out.
    if (key == std::string_view("name") && rest.substr(0, 5) == "name\n") {
      rest.remove_prefix(5);
      continue;
    }
    if (!TakeField(rest, key, v)) return Fail(why, std::string("its ") + key + " line is missing or wrong (cut short?)");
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
  if (r.name.size() > kMaxName) r.name.resize(kMaxName);
  while (!r.name.empty() && r.name.back() == ' ') r.name.pop_back();
  r.total = total;
  r.date = date;
  return TotalForm(r.total) && DateForm(r.date);
}

std::string LeagueLogText(const LeagueRecord& r) {
  return r.name + "\r\n" + r.board + "\r\n" + r.total + " \r\n" + r.date + "\r\n" + Number(r.league) + " " +
         Number(r.season) + " " + Number(r.node) + " " + Number(r.seq) + " " + Hex(r.signature) + "\r\n";
}

void ForEachLeagueRecord(std::string_view log, const std::function<void(const LeagueRecord&, size_t)>& fn) {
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
    std::string_view total = lines[2];
    if (!total.empty() && total.back() == ' ') total.remove_suffix(1);
    r.name = lines[0];
    r.board = lines[1];
    r.total = total;
    r.date = lines[3];
    if (!ok || !SignatureHex(o, r.signature) || !TotalForm(r.total) || !DateForm(r.date) ||
        r.board.empty())
      continue;
    fn(r, pos);
  }
}

std::string LeagueLogRepair(std::string_view log) {
  std::string fix;
  size_t lines = static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  if (!log.empty() && log.back() != '\n') {
    fix = log.back() == '\r' ? "\n" : "\r\n";
    ++lines;
  }
  while (lines % 5 != 0) {
    fix += "\r\n";
    ++lines;
  }
  return fix;
}

std::string BuildLeagueBoard(const std::vector<LeagueRecord>& records) {
  // Each player's last game: the highest count of the board it was played on, whatever
  // order the packets came in, so every member makes the same board.
  std::map<std::pair<std::string, std::string>, const LeagueRecord*> last;
  for (const LeagueRecord& r : records) {
    if (r.name.empty()) continue;
    const LeagueRecord*& held = last[{r.name, r.board}];
    if (held == nullptr || std::pair(r.node, r.seq) > std::pair(held->node, held->seq)) held = &r;
  }
  std::vector<std::pair<float, const LeagueRecord*>> rows;
  for (auto& [key, r] : last) rows.emplace_back(LeadingValue(r->total), r);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return std::pair(a.second->node, a.second->seq) < std::pair(b.second->node, b.second->seq);
  });
  auto pad = [](std::string s) {
    if (s.size() < 20) s.append(20 - s.size(), '.');
    return s;
  };
  std::string out(kLeagueBanner);
  out += "\r\n";
  for (auto& [value, r] : rows) out += pad(r->name) + pad(r->board) + pad(r->total) + r->date + "\r\n";
  return out;
}

}  // namespace league
