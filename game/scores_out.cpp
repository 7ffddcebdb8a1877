#include "game/scores_out.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <unordered_map>

#include "base/failures.h"
#include "door/errors.h"
#include "door/start.h"
#include "game/game.h"
#include "game/hooks.h"
#include "game/scores.h"
#include "platform/files.h"
#include "serial/charset.h"
#include "settings/settings.h"

namespace {

// A name or date from the log as text to show: control bytes would act on the
// reader's terminal.
std::string Shown(std::string_view text) {
  std::string s(text);
  // The cast matters where char is signed: without it the bytes from 128 up, code page 437 letters
  // among them, would compare below 32 and be blanked. The length stays the same.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return s;
}

std::string Utf8(std::string_view cp437) { return Cp437ToUtf8(Shown(cp437)); }

// `text` cut or padded with blanks to `width` columns.
std::string Column(std::string_view text, size_t width, bool right = false) {
  // Cutting comes first, so the subtraction below cannot go under zero. Bytes are counted as
  // columns, which holds for code page 437 but not for UTF-8. Column("12", 5, true) gives three
  // blanks and 12.
  std::string s(text.substr(0, width));
  const std::string pad(width - s.size(), ' ');
  return right ? pad + s : s + pad;
}

// The PC colours as ANSI sets them.
std::string Sgr(int foreground, int background) {
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return "\x1b[" + std::string(foreground >= 8 ? "1" : "0") + ";3" + std::to_string(kAnsi[foreground & 7]) + ";4" +
         std::to_string(kAnsi[background & 7]) + "m";
}

// The bulletin's frame and rule characters: code page 437 boxes, or their plain twins.
struct Frame {
  // Each piece has to be one byte, one column wide, or the lines no longer meet. Both tables below
  // are filled by position, so a new member needs its value at the same place in each.
  const char *topLeft, *topRight, *bottomLeft, *bottomRight, *side, *across;
  const char *splitLeft, *splitRight, *splitDown, *ruleLeft, *ruleRight, *rule, *ruleCross, *bar, *splitUp;
};
constexpr Frame kBoxes = {"\xC9", "\xBB", "\xC8", "\xBC", "\xBA", "\xCD", "\xCC", "\xB9",
                          "\xD1", "\xC7", "\xB6", "\xC4", "\xC5", "\xB3", "\xCF"};
constexpr Frame kPlain = {"+", "+", "+", "+", "|", "=", "+", "+", "+", "+", "+", "-", "+", "|", "+"};

// Column widths inside the frame: 77 in all, so that a line is 79 columns and never
// wraps on an 80-column screen.
constexpr size_t kRank = 6, kName = 36, kTotal = 15, kDate = 17;
// The ones are the three bars between the columns: 6 + 1 + 36 + 1 + 15 + 1 + 17 = 77. The two
// sides of the frame make it 79.
constexpr size_t kInner = kRank + 1 + kName + 1 + kTotal + 1 + kDate;

std::string Repeat(const char* piece, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// Code page 437 as 7-bit ASCII: accented letters lose their accents (the German
// umlauts and the sharp s become ae, oe, ue, ss, as a name is written without them),
// other signs their nearest plain form, and what has none a "?".
std::string Ascii(std::string_view cp437) {
  static const char* const kHigh[128] = {
      "C",  "ue", "e",  "a", "ae", "a",   "a",   "c",  "e",  "e",  "e",  "i",   "i", "i", "Ae", "A", "E", "ae", "AE",
      "o",  "oe", "o",  "u", "u",  "y",   "Oe",  "Ue", "c",  "L",  "Y",  "Pts", "f", "a", "i",  "o", "u", "n",  "N",
      "a",  "o",  "?",  "-", "-",  "1/2", "1/4", "!",  "<<", ">>", "?",  "?",   "?", "|", "+",  "+", "+", "+",  "+",
      "+",  "|",  "+",  "+", "+",  "+",   "+",   "+",  "+",  "+",  "+",  "-",   "+", "+", "+",  "+", "+", "+",  "+",
      "+",  "=",  "+",  "+", "+",  "+",   "+",   "+",  "+",  "+",  "+",  "+",   "+", "+", "+",  "?", "?", "?",  "?",
      "?",  "a",  "ss", "G", "p",  "S",   "s",   "u",  "t",  "F",  "Th", "O",   "d", "?", "f",  "e", "?", "=",  "+-",
      ">=", "<=", "?",  "?", "/",  "~",   "o",   ".",  ".",  "?",  "n",  "2",   "?", " "};
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out += c;
    else
      out += kHigh[b - 0x80];
  }
  return out;
}

// The bulletin's lines in the order they go out: head, a row per player, foot.
struct Bulletin {
  bool ansi;
  const Frame& f;
  Bulletin(bool colours) : ansi(colours), f(colours ? kBoxes : kPlain) {}
  std::string colour(int fg, int bg = 0) const { return ansi ? Sgr(fg, bg) : std::string(); }
  std::string frame() const { return colour(12); }
  std::string eol() const { return (ansi ? "\x1b[0m" : "") + std::string("\r\n"); }
  std::string text(std::string_view t) const { return ansi ? Shown(t) : Ascii(Shown(t)); }
  std::string centred(std::string_view t, const std::string& c) const {
    const size_t left = (kInner - t.size()) / 2;
    return frame() + f.side + c + std::string(left, ' ') + std::string(t) + std::string(kInner - left - t.size(), ' ') +
           frame() + f.side + eol();
  }
  std::string split(const char* l, const char* r, const char* line, const char* cross) const {
    return frame() + l + Repeat(line, kRank) + cross + Repeat(line, kName) + cross + Repeat(line, kTotal) + cross +
           Repeat(line, kDate) + r + eol();
  }
  std::string row(const std::string& rank, const std::string& name, const std::string& total, const std::string& date,
                  bool heading) const {
    const std::string bar = frame() + f.bar;
    return frame() + f.side + colour(14) + Column(rank, kRank - 1, true) + " " + bar + colour(heading ? 14 : 9) + " " +
           Column(name, kName - 2) + " " + bar + colour(heading ? 14 : 15) + Column(total, kTotal - 1, true) + " " +
           bar + colour(heading ? 14 : 11) + " " + Column(date, kDate - 1) + frame() + f.side + eol();
  }
  std::string head(std::string_view today) const {
    return (ansi ? "\x1b[0m" : "") + frame() + f.topLeft + Repeat(f.across, kInner) + f.topRight + eol() +
           centred("T U M B L E R   S C O R E S", colour(15, 4)) + centred(text(today), colour(11)) +
           split(f.splitLeft, f.splitRight, f.across, f.splitDown) + row("Rank", "Player", "Total", "Last game", true) +
           split(f.ruleLeft, f.ruleRight, f.rule, f.ruleCross);
  }
  std::string player(const RankedPlayer& p) const {
    return row(std::to_string(p.rank), text(p.name), p.totalText, text(p.date), false);
  }
  std::string foot(bool none) const {
    return (none ? centred("No game has been played yet.", colour(9)) : std::string()) + frame() + f.bottomLeft +
           Repeat(f.across, kRank) + f.splitUp + Repeat(f.across, kName) + f.splitUp + Repeat(f.across, kTotal) +
           f.splitUp + Repeat(f.across, kDate) + f.bottomRight + eol();
  }
};

// Goes byte by byte over the source, so the ampersands it writes are not escaped again. The bytes
// of a longer UTF-8 character are all above 127 and pass unchanged.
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

std::string HtmlHead(std::string_view today) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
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
}

std::string HtmlRow(const RankedPlayer& p) {
  return "<tr><td class=\"rank\">" + std::to_string(p.rank) + "</td><td class=\"name\">" + HtmlEscaped(Utf8(p.name)) +
         "</td><td class=\"total\">" + HtmlEscaped(p.totalText) + "</td><td class=\"date\">" +
         HtmlEscaped(Utf8(p.date)) + "</td></tr>\n";
}

std::string HtmlFoot(bool none) {
  return std::string(none ? "<tr><td colspan=\"4\">No game has been played yet.</td></tr>\n" : "") +
         "</tbody>\n</table>\n</main>\n</body>\n</html>\n";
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

// Whole values below 1e15 are written without point or exponent, so 250000 stays 250000. Others
// get nine significant digits, enough to give the same float back: 1.5 stays 1.5. JSON has no
// infinity or NaN, so those become 0.
std::string JsonNumber(float v) {
  char buf[32];
  const double d = v;
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", d);
  else
    std::snprintf(buf, sizeof buf, "%.9g", std::isfinite(d) ? d : 0.0);
  return buf;
}

std::string JsonRow(const RankedPlayer& p, bool first) {
  return std::string(first ? "\n" : ",\n") + "  {\"rank\": " + std::to_string(p.rank) +
         ", \"name\": " + JsonText(Utf8(p.name)) + ", \"total\": " + JsonNumber(p.total) +
         ", \"date\": " + JsonText(Utf8(p.date)) + "}";
}

// The document of a format, written as its players come, in blocks.
class ScoresWriter {
 public:
  ScoresWriter(ScoresFormat format, std::string_view today, const platform::PieceSink& out)
      : format_(format), bulletin_(format == ScoresFormat::Ansi), out_(out) {
    switch (format_) {
      case ScoresFormat::Ansi:
      case ScoresFormat::Ascii: block_ = bulletin_.head(today); break;
      case ScoresFormat::Html: block_ = HtmlHead(today); break;
      case ScoresFormat::Json: block_ = "{\"date\": " + JsonText(Utf8(today)) + ", \"players\": ["; break;
    }
  }
  void Add(const RankedPlayer& p) {
    switch (format_) {
      case ScoresFormat::Ansi:
      case ScoresFormat::Ascii: block_ += bulletin_.player(p); break;
      case ScoresFormat::Html: block_ += HtmlRow(p); break;
      case ScoresFormat::Json: block_ += JsonRow(p, players_ == 0); break;
    }
    ++players_;
    if (block_.size() >= 1 << 16) {
      out_(block_);
      block_.clear();
    }
  }
  void Finish() {
    switch (format_) {
      case ScoresFormat::Ansi:
      case ScoresFormat::Ascii: block_ += bulletin_.foot(players_ == 0); break;
      case ScoresFormat::Html: block_ += HtmlFoot(players_ == 0); break;
      case ScoresFormat::Json: block_ += players_ == 0 ? "]}\n" : "\n]}\n"; break;
    }
    out_(block_);
    block_.clear();
  }

 private:
  ScoresFormat format_;
  Bulletin bulletin_;
  platform::PieceSink out_;
  std::string block_;
  size_t players_ = 0;
};

// The players of a board and its index as RankedPlayers, highest first, the first `top`
// (0: all). False when the board does not agree with its index.
bool ForEachRanked(const TextPieces& board, const BoardIndex& index, size_t top,
                   const std::function<void(const RankedPlayer&)>& fn) {
  size_t n = 0;
  float lastKey = 0;
  RankedPlayer p;
  return ForEachBoardLine(board, index, [&](const BoardLine& l) {
    if (top != 0 && n == top) return false;
    float key = 0;
    ParseLeadingNumber(l.totalField, key);
    ++n;
    p.rank = n > 1 && key == lastKey ? p.rank : static_cast<int>(n);
    lastKey = key;
    p.name.assign(l.name);
    p.total = l.total;
    p.totalText.assign(l.totalField.substr(!l.totalField.empty() && l.totalField[0] == ' ' ? 1 : 0));
    p.date.assign(l.date);
    fn(p);
    return true;
  });
}

// Digits only, no sign or blanks. The limit of seven keeps std::stoul from throwing on a number
// out of range; `value` is untouched when this returns false.
bool WholeNumber(const std::string& text, size_t& value) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoul(text);
  return true;
}

constexpr const char* kScoresUsage =
    "usage: tumbler scores [--format ansi|ascii|html|json] [--top N]\n"
    "       tumbler scores --league\n";

}  // namespace

// Names are compared byte for byte, so P1 and p1 are two players. The result holds copies and does
// not depend on `log` afterwards.
std::vector<RankedPlayer> RankedPlayers(std::string_view log) {
  struct Last {
    size_t order;  // of the player's last record
    RankedPlayer player;
  };
  std::unordered_map<std::string, Last> last;
  size_t order = 0;
  ForEachScoreRecord(log, [&](const ScoreRecordView& rec) {
    // Counted for nameless records too; gaps do no harm, as the numbers are only compared with
    // each other.
    ++order;
    if (rec.name.empty()) return;
    // Makes the entry or finds the earlier one; each field is then written over, so the last
    // record wins even when its total is lower.
    Last& l = last[std::string(rec.name)];
    l.order = order;
    l.player.name = std::string(rec.name);
    l.player.total = rec.total;
    l.player.date = std::string(rec.date);
  });
  std::vector<Last> rows;
  rows.reserve(last.size());
  for (auto& [name, l] : last) rows.push_back(std::move(l));
  // The map gives its entries in no useful order. This puts them in log order, which the stable
  // sort below then keeps for equal totals.
  std::sort(rows.begin(), rows.end(), [](const Last& a, const Last& b) { return a.order < b.order; });
  // The scoreboard's order: by the value its total field reads as, highest first;
  // equal values keep the order of the players' last records.
  std::vector<std::pair<float, RankedPlayer>> keyed;
  keyed.reserve(rows.size());
  for (Last& l : rows) {
    // The key is read back from the printed text, so two totals that print alike are equal in rank
    // as well. The shown text loses the blank that NumberText may put in front.
    const std::string text = NumberText(l.player.total);
    l.player.totalText = text.substr(text[0] == ' ' ? 1 : 0);
    keyed.emplace_back(LeadingValue(text), std::move(l.player));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<RankedPlayer> players;
  players.reserve(keyed.size());
  for (size_t i = 0; i < keyed.size(); ++i) {
    RankedPlayer p = std::move(keyed[i].second);
    // Equal totals share a rank and the next one skips: 300, 250, 250, 100 rank 1, 2, 2, 4. Only
    // the players have been moved out of `keyed`, so the earlier key can still be compared.
    p.rank = i > 0 && keyed[i].first == keyed[i - 1].first ? players.back().rank : static_cast<int>(i + 1);
    players.push_back(std::move(p));
  }
  return players;
}

std::string ScoresDocument(const std::vector<RankedPlayer>& all, ScoresFormat format, std::string_view today,
                           size_t top) {
  std::string doc;
  ScoresWriter writer(format, today, [&](std::string_view piece) { doc += piece; });
  for (size_t i = 0; i < all.size() && (top == 0 || i < top); ++i) writer.Add(all[i]);
  writer.Finish();
  return doc;
}

namespace {

// The options read; -1 to go on, else the exit code.
int ReadScoresOptions(const std::vector<std::string>& args, ScoresFormat& format, size_t& top, bool& league,
                      const platform::PieceSink& out, std::string& err) {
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
      if (v == "ansi")
        format = ScoresFormat::Ansi;
      else if (v == "ascii")
        format = ScoresFormat::Ascii;
      else if (v == "html")
        format = ScoresFormat::Html;
      else if (v == "json")
        format = ScoresFormat::Json;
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
      out(kScoresUsage);
      return 0;
    } else {
      err = "tumbler scores: what is \"" + a + "\"?\n" + std::string(kScoresUsage);
      return 2;
    }
  }
  return -1;
}

int ScoresFailed(int rc, const std::string& file, const char* what) {
  SetErrorFile(file, what);
  LogError(static_cast<int16_t>(rc), loc::kScoresOut);
  return 1;
}

int StreamScoreboard(ScoresFormat format, size_t top, const platform::PieceSink& out) {
  const std::string path = ScoreLogPath(ScoreLogStep::Rebuild);
  // The board the door keeps, when it is proven to be the log's: read as it goes out.
  {
    platform::FileReader board;
    platform::FileState at;
    BoardIndex index;
    const std::string boardPath = platform::ResolvePath(kScoreboardCreateName);
    if (ProvenScoreboard(path, boardPath, board, at, index)) {
      int readError = 0;
      ScoresWriter writer(format, TodayText(), out);
      const bool agreed = ForEachRanked(platform::ReadPieces(board, at.size, readError), index, top,
                                        [&](const RankedPlayer& p) { writer.Add(p); });
      if (readError != 0) return ScoresFailed(platform::ErrorCodeFromErrno(readError), boardPath, "scoreboard");
      if (agreed) {
        writer.Finish();
        return 0;
      }
      // Proven yet not of its form: nothing a reader can rely on went out whole.
      return ScoresFailed(kDeviceIoError, boardPath, "scoreboard");
    }
  }
  // Else the board made from the log, read under the lock of the nodes' appends; what
  // it holds is each player once.
  platform::FileReader log;
  int rc = platform::OpenReader(path, log, true);
  std::string board;
  BoardIndex index;
  if (rc == kFileNotFound) {
    BuildScoreboard(
        OnePiece({}), [&](std::string_view piece) { board += piece; }, &index);
  } else if (rc != 0) {
    return ScoresFailed(rc, path, "score log");
  } else {
    platform::FileState at;
    if ((rc = platform::StateOf(log.fd, at)) != 0) return ScoresFailed(rc, path, "score log");
    int readError = 0;
    BuildScoreboard(
        platform::ReadPieces(log, at.size, readError), [&](std::string_view piece) { board += piece; }, &index);
    if (readError != 0) return ScoresFailed(platform::ErrorCodeFromErrno(readError), path, "score log");
  }
  ScoresWriter writer(format, TodayText(), out);
  ForEachRanked(OnePiece(board), index, top, [&](const RankedPlayer& p) { writer.Add(p); });
  writer.Finish();
  return 0;
}

}  // namespace

int RunScoresCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  return StreamScoresCommand(
      args, [&](std::string_view piece) { out += piece; }, err);
}

int StreamScoresCommand(const std::vector<std::string>& args, const platform::PieceSink& out, std::string& err) {
  ScoresFormat format = ScoresFormat::Ansi;
  size_t top = 0;
  bool league = false;
  if (int rc = ReadScoresOptions(args, format, top, league, out, err); rc >= 0) return rc;
  if (!LoadSettings()) return 1;
  if (league) {
    if (gameHooks.leagueScores == nullptr) {
      err = "tumbler scores: no league here\n";
      return 1;
    }
    std::string text;
    const int rc = gameHooks.leagueScores(text, err);
    out(text);
    return rc;
  }
  return StreamScoreboard(format, top, out);
}
