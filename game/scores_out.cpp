#include "game/scores_out.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "door/errors.h"
#include "base/failures.h"
#include "settings/settings.h"
#include "door/start.h"
#include "game/game.h"
#include "game/hooks.h"
#include "game/scores.h"
#include "platform/files.h"
#include "serial/charset.h"

namespace {

// A name or date from the log as text to show: control bytes would act on the
// reader's terminal.
std::string Shown(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return s;
}

std::string Utf8(std::string_view cp437) { return Cp437ToUtf8(Shown(cp437)); }

// `text` cut or padded with blanks to `width` columns.
std::string Column(std::string_view text, size_t width, bool right = false) {
  std::string s(text.substr(0, width));
  const std::string pad(width - s.size(), ' ');
  return right ? pad + s : s + pad;
}

// The PC colours as ANSI sets them.
std::string Sgr(int foreground, int background) {
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return "\x1b[" + std::string(foreground >= 8 ? "1" : "0") + ";3" + std::to_string(kAnsi[foreground & 7]) +
         ";4" + std::to_string(kAnsi[background & 7]) + "m";
}

// The bulletin's frame and rule characters: code page 437 boxes, or their plain twins.
struct Frame {
  const char *topLeft, *topRight, *bottomLeft, *bottomRight, *side, *across;
  const char *splitLeft, *splitRight, *splitDown, *ruleLeft, *ruleRight, *rule, *ruleCross, *bar, *splitUp;
};
constexpr Frame kBoxes = {"\xC9", "\xBB", "\xC8", "\xBC", "\xBA", "\xCD", "\xCC", "\xB9", "\xD1",
                          "\xC7", "\xB6", "\xC4", "\xC5", "\xB3", "\xCF"};
constexpr Frame kPlain = {"+", "+", "+", "+", "|", "=", "+", "+", "+", "+", "+", "-", "+", "|", "+"};

// Column widths inside the frame: 77 in all, so that a line is 79 columns and never
// wraps on an 80-column screen.
constexpr size_t kRank = 6, kName = 36, kTotal = 15, kDate = 17;
constexpr size_t kInner = kRank + 1 + kName + 1 + kTotal + 1 + kDate;

std::string Repeat(const char* piece, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += piece;
  return s;
}

std::string Bulletin(const std::vector<RankedPlayer>& players, bool ansi, std::string_view today) {
  const Frame& f = ansi ? kBoxes : kPlain;
  auto colour = [&](int fg, int bg = 0) { return ansi ? Sgr(fg, bg) : std::string(); };
  const std::string frame = colour(12);
  const std::string eol = (ansi ? "\x1b[0m" : "") + std::string("\r\n");
  auto centred = [&](std::string_view text, const std::string& c) {
    const size_t left = (kInner - text.size()) / 2;
    return frame + f.side + c + std::string(left, ' ') + std::string(text) +
           std::string(kInner - left - text.size(), ' ') + frame + f.side + eol;
  };
  auto split = [&](const char* l, const char* r, const char* line, const char* cross) {
    return frame + l + Repeat(line, kRank) + cross + Repeat(line, kName) + cross + Repeat(line, kTotal) +
           cross + Repeat(line, kDate) + r + eol;
  };
  auto row = [&](const std::string& rank, const std::string& name, const std::string& total,
                 const std::string& date, bool heading) {
    const std::string bar = frame + f.bar;
    return frame + f.side + colour(14) + Column(rank, kRank - 1, true) + " " + bar + colour(heading ? 14 : 9) +
           " " + Column(name, kName - 2) + " " + bar + colour(heading ? 14 : 15) + Column(total, kTotal - 1, true) +
           " " + bar + colour(heading ? 14 : 11) + " " + Column(date, kDate - 1) + frame + f.side + eol;
  };

  std::string out = (ansi ? "\x1b[0m" : "") + frame + f.topLeft + Repeat(f.across, kInner) + f.topRight + eol;
  out += centred("T U M B L E R   S C O R E S", colour(15, 4));
  out += centred(std::string(today), colour(11));
  out += split(f.splitLeft, f.splitRight, f.across, f.splitDown);
  out += row("Rank", "Player", "Total", "Last game", true);
  out += split(f.ruleLeft, f.ruleRight, f.rule, f.ruleCross);
  if (players.empty()) out += centred("No game has been played yet.", colour(9));
  for (const RankedPlayer& p : players)
    out += row(std::to_string(p.rank), Shown(p.name), p.totalText, Shown(p.date), false);
  out += frame + f.bottomLeft + Repeat(f.across, kRank) + f.splitUp + Repeat(f.across, kName) + f.splitUp +
         Repeat(f.across, kTotal) + f.splitUp + Repeat(f.across, kDate) + f.bottomRight + eol;
  return out;
}

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Html(const std::vector<RankedPlayer>& players, std::string_view today) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Tumbler scores</title>\n<style>\n"
      "body{margin:0;padding:1rem;background:#000;color:#aaa;font:1rem/1.4 monospace}\n"
      "main{max-width:44rem;margin:0 auto}\n"
      "h1{margin:0 0 .2rem;color:#fff;background:#a00;padding:.3rem .6rem;font-size:1.3rem;letter-spacing:.3em}\n"
      "p{margin:0 0 1rem;color:#5ff}\n"
      "table{width:100%;border-collapse:collapse;border:2px solid #f55}\n"
      "th,td{padding:.35rem .5rem;border-bottom:1px solid #a00;text-align:left}\n"
      "th{color:#ff5}\n.rank,.total{text-align:right}\n.rank{color:#ff5}\n.name{color:#55f;word-break:break-word}\n"
      ".total{color:#fff}\n.date{color:#5ff;white-space:nowrap}\n"
      "</style>\n</head>\n<body>\n<main>\n<h1>TUMBLER SCORES</h1>\n<p>" +
      HtmlEscaped(Utf8(today)) +
      "</p>\n<table>\n<thead><tr><th class=\"rank\">Rank</th><th>Player</th>"
      "<th class=\"total\">Total</th><th>Last game</th></tr></thead>\n<tbody>\n";
  if (players.empty()) out += "<tr><td colspan=\"4\">No game has been played yet.</td></tr>\n";
  for (const RankedPlayer& p : players)
    out += "<tr><td class=\"rank\">" + std::to_string(p.rank) + "</td><td class=\"name\">" +
           HtmlEscaped(Utf8(p.name)) + "</td><td class=\"total\">" + HtmlEscaped(p.totalText) +
           "</td><td class=\"date\">" + HtmlEscaped(Utf8(p.date)) + "</td></tr>\n";
  out += "</tbody>\n</table>\n</main>\n</body>\n</html>\n";
  return out;
}

std::string JsonText(std::string_view utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonNumber(float v) {
  char buf[32];
  const double d = v;
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", d);
  else
    std::snprintf(buf, sizeof buf, "%.9g", std::isfinite(d) ? d : 0.0);
  return buf;
}

std::string Json(const std::vector<RankedPlayer>& players, std::string_view today) {
  std::string out = "{\"date\": " + JsonText(Utf8(today)) + ", \"players\": [";
  for (size_t i = 0; i < players.size(); ++i) {
    const RankedPlayer& p = players[i];
    out += std::string(i == 0 ? "\n" : ",\n") + "  {\"rank\": " + std::to_string(p.rank) +
           ", \"name\": " + JsonText(Utf8(p.name)) + ", \"total\": " + JsonNumber(p.total) +
           ", \"date\": " + JsonText(Utf8(p.date)) + "}";
  }
  out += players.empty() ? "]}\n" : "\n]}\n";
  return out;
}

bool WholeNumber(const std::string& text, size_t& value) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoul(text);
  return true;
}

constexpr const char* kScoresUsage =
    "usage: tumbler scores [--format ansi|ascii|html|json] [--top N]\n"
    "       tumbler scores --league\n";

}  // namespace

std::vector<RankedPlayer> RankedPlayers(std::string_view log) {
  struct Last {
    size_t order;  // of the player's last record
    RankedPlayer player;
  };
  std::unordered_map<std::string, Last> last;
  size_t order = 0;
  ForEachScoreRecord(log, [&](const ScoreRecordView& rec) {
    ++order;
    if (rec.name.empty()) return;
    Last& l = last[std::string(rec.name)];
    l.order = order;
    l.player.name = std::string(rec.name);
    l.player.total = rec.total;
    l.player.date = std::string(rec.date);
  });
  std::vector<Last> rows;
  rows.reserve(last.size());
  for (auto& [name, l] : last) rows.push_back(std::move(l));
  std::sort(rows.begin(), rows.end(), [](const Last& a, const Last& b) { return a.order < b.order; });
  // The scoreboard's order: by the value its total field reads as, highest first;
  // equal values keep the order of the players' last records.
  std::vector<std::pair<float, RankedPlayer>> keyed;
  keyed.reserve(rows.size());
  for (Last& l : rows) {
    const std::string text = NumberText(l.player.total);
    l.player.totalText = text.substr(text[0] == ' ' ? 1 : 0);
    keyed.emplace_back(LeadingValue(text), std::move(l.player));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<RankedPlayer> players;
  players.reserve(keyed.size());
  for (size_t i = 0; i < keyed.size(); ++i) {
    RankedPlayer p = std::move(keyed[i].second);
    p.rank = i > 0 && keyed[i].first == keyed[i - 1].first ? players.back().rank : static_cast<int>(i + 1);
    players.push_back(std::move(p));
  }
  return players;
}

std::string ScoresDocument(const std::vector<RankedPlayer>& all, ScoresFormat format, std::string_view today,
                           size_t top) {
  const std::vector<RankedPlayer> players(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(
                                                                         top == 0 ? all.size() : std::min(top, all.size())));
  switch (format) {
    case ScoresFormat::Ansi: return Bulletin(players, true, today);
    case ScoresFormat::Ascii: return Bulletin(players, false, today);
    case ScoresFormat::Html: return Html(players, today);
    case ScoresFormat::Json: return Json(players, today);
  }
  return {};
}

int RunScoresCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  ScoresFormat format = ScoresFormat::Ansi;
  size_t top = 0;
  bool league = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool valued = i + 1 < args.size();
    if (a == "--league") {
      if (args.size() != 1) {
        err = "tumbler scores: --league prints the league scoreboard as it is, without other options\n" +
              std::string(kScoresUsage);
        return 2;
      }
      league = true;
    } else if (a == "--format" && valued) {
      const std::string& v = args[++i];
      if (v == "ansi") format = ScoresFormat::Ansi;
      else if (v == "ascii") format = ScoresFormat::Ascii;
      else if (v == "html") format = ScoresFormat::Html;
      else if (v == "json") format = ScoresFormat::Json;
      else {
        err = "tumbler scores: unknown format \"" + v + "\"\n" + kScoresUsage;
        return 2;
      }
    } else if (a == "--top" && valued) {
      if (!WholeNumber(args[++i], top) || top == 0) {
        err = "tumbler scores: --top takes a number of players from 1 on\n" + std::string(kScoresUsage);
        return 2;
      }
    } else if (a == "-h" || a == "--help") {
      out = kScoresUsage;
      return 0;
    } else {
      err = "tumbler scores: what is \"" + a + "\"?\n" + std::string(kScoresUsage);
      return 2;
    }
  }
  if (!LoadSettings()) return 1;
  if (league) {
    if (gameHooks.leagueScores != nullptr) return gameHooks.leagueScores(out, err);
    err = "tumbler scores: no league here\n";
    return 1;
  }
  const std::string path = ScoreLogPath(ScoreLogStep::Rebuild);
  std::string log;
  const int rc = platform::ReadWholeFileShared(path, log);
  if (rc == kFileNotFound) {
    log.clear();  // no game yet
  } else if (rc != 0) {
    SetErrorFile(path, "score log");
    LogError(static_cast<int16_t>(rc), loc::kScoresOut);
    return 1;
  }
  out = ScoresDocument(RankedPlayers(log), format, TodayText(), top);
  return 0;
}
