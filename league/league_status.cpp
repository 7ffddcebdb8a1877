// `tumbler league status`: what the sysop needs to see of the league at a glance.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "league/league.h"
#include "league/league_log.h"
#include "platform/file_ops.h"
#include "platform/files.h"

namespace league {

namespace {

std::string Ranges(const std::vector<long>& numbers) {
  std::string out;
  for (size_t k = 0; k < numbers.size();) {
    size_t j = k;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!out.empty()) out += ",";
    out += std::to_string(numbers[k]);
    if (j > k) out += "-" + std::to_string(numbers[j]);
    k = j + 1;
  }
  return out.empty() ? "-" : out;
}

// Counts held, by node and epoch, from the index; and each node's last.
struct Counted {
  std::map<long, std::map<long, std::set<long>>> counts;
  std::map<long, Held> last;
};

Counted CountIndex(const Setup& s) {
  Counted c;
  std::string index;
  State st;
  const bool current = ReadState(st) && st.league == s.file.league && st.season == s.file.season;
  if (current) platform::ReadFileRange(platform::ResolvePath(kIndexName), 0, static_cast<size_t>(st.indexBytes), index);
  for (size_t k = 0; k + sizeof(Held) <= index.size(); k += sizeof(Held)) {
    Held h;
    std::memcpy(&h, index.data() + k, sizeof h);
    c.counts[h.node][h.epoch].insert(h.seq);
    auto [it, fresh] = c.last.emplace(h.node, h);
    if (!fresh && std::pair(it->second.epoch, it->second.seq) < std::pair(h.epoch, h.seq)) it->second = h;
  }
  return c;
}

// A line per member; the last record's date from the log.
std::string MemberLines(const Setup& s, Counted& c) {
  char line[512];
  std::string out;
  std::snprintf(line, sizeof line, "%5s  %-24s %-22s %6s  %s\n", "node", "board", "address", "games",
                "last packet / missing in transit");
  out += line;
  for (const Member& m : s.file.members) {
    size_t games = 0;
    for (auto& [epoch, seqs] : c.counts[m.node]) games += seqs.size();
    std::string lastText = "none", missingText = "-";
    if (auto it = c.last.find(m.node); it != c.last.end()) {
      std::string date = "?", bytes;
      if (platform::ReadFileRange(LogPath(), it->second.start, 8192, bytes) == 0)
        ForEachLeagueRecord(bytes, [&](const LeagueRecord& r, size_t) {
          if (date == "?") date = r.date;
        });
      lastText = "#" + std::to_string(it->second.seq) + " of " + EscapeControls(date);
      const std::set<long>& seqs = c.counts[m.node][static_cast<long>(it->second.epoch)];
      std::vector<long> missing;
      for (long q = 1; q < it->second.seq && missing.size() < 1000; ++q)
        if (seqs.count(q) == 0) missing.push_back(q);
      missingText = Ranges(missing);
      if (c.counts[m.node].size() > 1)
        missingText += " (count begun anew " + std::to_string(c.counts[m.node].size() - 1) + " time(s))";
    }
    std::snprintf(line, sizeof line, "%5ld  %-24.24s %-22.22s %6zu  %s / missing %s\n", m.node,
                  EscapeControls(m.name).c_str(), EscapeControls(m.address).c_str(), games, lastText.c_str(),
                  missingText.c_str());
    out += line;
  }
  return out;
}

// Each link, with what it has not been given yet; the links to no member.
std::string LinkLines(const Setup& s) {
  std::string out;
  {
    platform::LockedFile file;
    std::map<long, Mark> marks = ReadMarks();
    platform::FileState logState;
    const int64_t size = platform::StateOfName(LogPath(), logState) ? logState.size : 0;
    for (const Link& link : s.links) {
      size_t waiting = 0;
      Mark m = marks[link.node];
      std::string tail;
      platform::ReadFileRange(LogPath(), static_cast<int64_t>(m.offset),
                              static_cast<size_t>(std::max<int64_t>(0, size - static_cast<int64_t>(m.offset))), tail);
      ForEachLeagueRecord(tail, [&](const LeagueRecord& r, size_t) { waiting += ForLink(s, link, r); });
      out += "Link to node " + std::to_string(link.node) + ": outbox " + Where(link.outbox) + ", " +
             std::to_string(waiting) + " packet(s) not yet placed\n";
    }
  }
  for (const Link& link : s.strayLinks)
    out += "PROBLEM: league_outbox names node " + std::to_string(link.node) +
           ", which is no member in the league file: nothing goes to " + Where(link.outbox) +
           " (remove the line, or wait for the league file that adds it)\n";
  return out;
}

// The packets in the inbox not yet taken, and the bad ones with their reasons.
std::string InboxLines(const Setup& s) {
  std::string out;
  std::vector<std::string> inbox, bad;
  platform::ListDirectory(s.inbox, inbox);
  platform::ListDirectory(s.inbox + "/bad", bad);
  size_t waiting = 0;
  for (const std::string& n : inbox) waiting += IsPacketName(n) && platform::IsRegularFile(s.inbox + "/" + n);
  out += "Inbox " + Where(s.inbox) + ": " + std::to_string(waiting) + " packet(s) not yet taken\n";
  std::vector<std::string> packets;
  size_t conflicts = 0;
  std::string listed;
  for (const std::string& n : bad) {
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".why") == 0) continue;
    packets.push_back(n);
    std::string why;
    platform::ReadWholeFile(s.inbox + "/bad/" + n + ".why", why, 4096);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    conflicts += why.find("a conflict") != std::string::npos;
    listed += "  " + EscapeControls(n) + (why.empty() ? "" : ": " + EscapeControls(why)) + "\n";
  }
  out += "Bad packets in " + Where(s.inbox + "/bad") + ": " + std::to_string(packets.size()) + "\n" + listed;
  if (conflicts > 0)
    out += "PROBLEM: " + std::to_string(conflicts) +
           " conflict(s): a board used a count twice; its games under those counts are not on the league board\n";
  return out;
}

}  // namespace

std::string StatusText(const Setup& s) {
  std::string out = "League " + std::to_string(s.file.league) + ", season " + std::to_string(s.file.season) +
                    " (revision " + std::to_string(s.file.revision) + "); this board: node " + std::to_string(s.node) +
                    " (" + EscapeControls(s.board) + ")\n";
  // The key as a game's end reads it: without it every game is held back.
  {
    Setup keyed;
    std::string why;
    if (LoadSetup(keyed, true, why) != 0) out += "PROBLEM: " + why + ": games are kept, not sent, until it is mended\n";
  }
  {
    // The made files up to date first (a new league file, a log put back).
    platform::LockedFile file;
    State st;
    OpenCurrent(s, file, st);
  }
  const size_t held = ReadHeld().size();
  if (held > 0)
    out += std::to_string(held) + " game(s) kept while the set-up was broken, sent with the next game or import\n";
  Counted c = CountIndex(s);
  out += MemberLines(s, c);
  out += LinkLines(s);
  if (!s.inbox.empty()) out += InboxLines(s);
  return out;
}

}  // namespace league
