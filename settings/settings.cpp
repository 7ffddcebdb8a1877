#include "settings/settings.h"

#include <cstdlib>
#include <stdexcept>

#include "base/failures.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

enum class Kind { Text, Number, Choice, Path };

struct Row {
  std::string_view name;
  std::string_view env;  // "" when the environment cannot override it
  Kind kind;
  std::string_view byDefault;
  long min = 0, max = 0;          // Number
  std::string_view choices = "";  // Choice: the values, separated by '|', lower case
  bool repeats = false;
  std::string_view least = "";  // Number: why no smaller value can work, where it is not plain
};

// The one place a key is named.
constexpr Row kRows[] = {
    {"charset", "TUMBLER_CHARSET", Kind::Choice, "cp437", 0, 0, "cp437|utf-8|utf8|auto"},
    // Seconds a caller may type nothing; int16 in the caller record.
    {"inactivity", "TUMBLER_INACTIVITY_SECONDS", Kind::Number, "300", 60, 32767},
    {"end_hook", "", Kind::Text, ""},
    // The door server (tumbler serve): its nodes, limits and callers.
    {"server_nodes", "", Kind::Number, "4", 1, 250},
    {"server_node_wait", "", Kind::Number, "5", 0, 300},            // seconds a caller waits for a node
    {"server_minutes", "", Kind::Number, "60", 3, 1440, "", false,  // a call's time limit
     "the door ends a call when fewer than 2 minutes are left, so a call needs 3 to have one at all"},
    {"server_bbs_name", "", Kind::Text, "Tumbler"},  // the telnet callers' board
    {"server_watch", "", Kind::Choice, "off", 0, 0, "off|tmux"},
    // tmux's socket for the watch; none: tmux's own under /tmp, which a unit's
    // private /tmp hides from the sysop.
    {"server_watch_socket", "TUMBLER_WATCH_SOCKET", Kind::Path, ""},
    {"syslog_socket", "TUMBLER_SYSLOG_SOCKET", Kind::Path, "/dev/log"},
    {"rlogin_board", "", Kind::Text, "", 0, 0, "", true},  // ADDRESS TAG [board name]
    {"rlogin_name_field", "", Kind::Choice, "server-user", 0, 0, "server-user|client-user"},
    {"rlogin_xtrn", "", Kind::Text, "TUMBLER"},
    {"server_door", "", Kind::Text, "", 0, 0, "", true},         // CODE PROGRAM: a door besides the game
    {"server_login_door", "", Kind::Text, ""},                   // the telnet callers' door's CODE ("" the game)
    {"rlogin_handshake_limit", "", Kind::Number, "10", 1, 120},  // seconds
    {"telnet_name_limit", "", Kind::Number, "60", 1, 600},       // seconds
    {"server_board_cap", "", Kind::Number, "10", 1, 250},        // a board's live calls, unless it has its own
    // The league across boards (league/): none unless league_file is given.
    {"league_file", "", Kind::Path, ""},
    {"league_coordinator", "", Kind::Text, ""},  // the coordinator's public key, pinned
    {"league_node", "", Kind::Number, "0", 1, 32767},
    {"league_key", "", Kind::Path, ""},
    {"league_outbox", "", Kind::Text, "", 0, 0, "", true},  // NODE DIRECTORY, one per link
    {"league_inbox", "", Kind::Path, ""},
    {"league_forward", "", Kind::Choice, "no", 0, 0, "no|yes"},
};

constexpr const char* kFileName = "tumbler.conf";

struct Given {
  std::string value;
  int line = 0;
};

struct State {
  std::string path;  // full path of the file read, "" when none
  std::vector<std::vector<Given>> given = std::vector<std::vector<Given>>(std::size(kRows));
  std::vector<std::string> fileProblems;
  int readError = 0;
};

State state;

const Row& RowOf(std::string_view key, size_t* index = nullptr) {
  for (size_t k = 0; k < std::size(kRows); ++k) {
    if (kRows[k].name == key) {
      if (index != nullptr) *index = k;
      return kRows[k];
    }
  }
  throw std::logic_error("no setting named " + std::string(key));
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string ChoiceList(std::string_view choices) {
  std::string out;
  size_t at = 0;
  while (at <= choices.size()) {
    size_t bar = choices.find('|', at);
    if (bar == std::string_view::npos) bar = choices.size();
    if (!out.empty()) out += ", ";
    out += choices.substr(at, bar - at);
    at = bar + 1;
  }
  return out;
}

// The value as the door keeps it, or "" with `why` set when it is not one of the row's.
std::string Checked(const Row& row, const std::string& value, std::string& why) {
  switch (row.kind) {
    case Kind::Text: return value;
    case Kind::Path:
      if (value.empty()) why = "a path is needed";
      return value;
    case Kind::Choice: {
      const std::string lower = Lower(value);
      size_t at = 0;
      while (at <= row.choices.size()) {
        size_t bar = row.choices.find('|', at);
        if (bar == std::string_view::npos) bar = row.choices.size();
        if (row.choices.substr(at, bar - at) == lower) return lower;
        at = bar + 1;
      }
      why = "\"" + value + "\" is not one of " + ChoiceList(row.choices);
      return {};
    }
    case Kind::Number: {
      const std::string range = " (" + std::to_string(row.min) + " to " + std::to_string(row.max) + ")";
      bool digits = !value.empty() && value.size() <= 18;
      for (size_t k = 0; k < value.size(); ++k)
        if (!(value[k] >= '0' && value[k] <= '9') && !(k == 0 && value[k] == '-' && value.size() > 1)) digits = false;
      if (!digits) {
        why = "\"" + value + "\" is not a whole number" + range;
        return {};
      }
      long n = std::strtol(value.c_str(), nullptr, 10);
      if (n < row.min || n > row.max) {
        why = value + " is out of range" + range + (n < row.min && !row.least.empty() ? ": " : "") +
              std::string(n < row.min ? row.least : "");
        return {};
      }
      return std::to_string(n);
    }
  }
  return value;
}

std::string EnvValue(const Row& row) {
  return row.env.empty() ? std::string() : Trim(platform::Sys().GetEnv(std::string(row.env)));
}

// The environment's value when it is set and good.
bool FromEnvironment(const Row& row, std::string& value, std::string* why = nullptr) {
  const std::string raw = EnvValue(row);
  if (raw.empty()) return false;
  std::string reason;
  value = Checked(row, raw, reason);
  if (why != nullptr) *why = reason;
  return reason.empty();
}

std::string Where(int line) { return state.path + " line " + std::to_string(line); }

// A '#' at the start of a line or after a blank begins a comment, so a value may
// hold one ("http://host/#top").
std::string_view WithoutComment(std::string_view line) {
  for (size_t k = 0; k < line.size(); ++k)
    if (line[k] == '#' && (k == 0 || line[k - 1] == ' ' || line[k - 1] == '\t')) return line.substr(0, k);
  return line;
}

void Parse(const std::string& text) {
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view raw(text.data() + at, end - at);
    at = end + 1;
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string line = Trim(WithoutComment(raw));
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      state.fileProblems.push_back(Where(number) + ": \"" + line + "\" is not key = value");
      continue;
    }
    const std::string key = Trim(std::string_view(line).substr(0, eq));
    const std::string value = Trim(std::string_view(line).substr(eq + 1));
    size_t index = 0;
    const Row* row = nullptr;
    for (size_t k = 0; k < std::size(kRows); ++k)
      if (kRows[k].name == key) row = &kRows[index = k];
    if (row == nullptr) {
      state.fileProblems.push_back(Where(number) + ": unknown key \"" + key + "\"");
      continue;
    }
    std::string why;
    const std::string kept = Checked(*row, value, why);
    if (!why.empty()) {
      state.fileProblems.push_back(Where(number) + ": " + key + ": " + why);
      continue;
    }
    std::vector<Given>& given = state.given[index];
    if (!given.empty() && !row->repeats) {
      state.fileProblems.push_back(Where(number) + ": " + key + " is given twice (first on line " +
                                   std::to_string(given.front().line) + ")");
      continue;
    }
    given.push_back({kept, number});
  }
}

}  // namespace

void ResetSettings() { state = State(); }

bool ReadSettings() {
  ResetSettings();
  const std::string path = platform::ResolvePath(kFileName);
  std::string text;
  int err = platform::ReadWholeFile(path, text, platform::kTextFileLimit);
  if (err == kFileNotFound) return true;
  state.path = platform::AbsolutePath(path);
  if (err != 0) {
    state.readError = err;
    state.fileProblems.push_back(state.path + ": cannot be read: " + ErrorMessage(err));
    return false;
  }
  Parse(text);
  return state.fileProblems.empty();
}

Failure SettingsFailure() {
  Failure f;
  f.detail = "settings file ";
  for (size_t k = 0; k < state.fileProblems.size(); ++k) f.detail += (k > 0 ? "; " : "") + state.fileProblems[k];
  f.code = state.readError != 0 ? static_cast<int16_t>(state.readError) : kSyntaxError;
  f.location = loc::kStartSettings;
  return f;
}

std::string SettingText(std::string_view key) {
  size_t index = 0;
  const Row& row = RowOf(key, &index);
  std::string value;
  if (FromEnvironment(row, value)) return value;
  if (!state.given[index].empty()) return state.given[index].front().value;
  return std::string(row.byDefault);
}

long SettingNumber(std::string_view key) {
  const Row& row = RowOf(key);
  if (row.kind != Kind::Number) throw std::logic_error(std::string(key) + " is not a number");
  return std::strtol(SettingText(key).c_str(), nullptr, 10);
}

std::vector<std::string> SettingList(std::string_view key) {
  size_t index = 0;
  const Row& row = RowOf(key, &index);
  std::string value;
  if (FromEnvironment(row, value)) return {value};
  std::vector<std::string> out;
  for (const Given& g : state.given[index]) out.push_back(g.value);
  if (out.empty() && !row.byDefault.empty()) out.emplace_back(row.byDefault);
  return out;
}

bool SettingGiven(std::string_view key) {
  size_t index = 0;
  const Row& row = RowOf(key, &index);
  std::string value;
  return FromEnvironment(row, value) || !state.given[index].empty();
}

std::string SettingOrigin(std::string_view key) {
  size_t index = 0;
  const Row& row = RowOf(key, &index);
  std::string value;
  if (FromEnvironment(row, value)) return "environment " + std::string(row.env);
  if (!state.given[index].empty()) return Where(state.given[index].front().line);
  return "default";
}

std::vector<std::string> SettingsProblems() {
  std::vector<std::string> out = state.fileProblems;
  for (const Row& row : kRows) {
    std::string value, why;
    if (!FromEnvironment(row, value, &why) && !why.empty())
      out.push_back("environment " + std::string(row.env) + ": " + why + "; " + std::string(row.name) +
                    " stays as if it were unset");
  }
  return out;
}

bool SettingsFileUnreadable() { return state.readError != 0; }

std::string SettingsFilePath() { return state.path; }

std::vector<std::string> SettingKeys() {
  std::vector<std::string> out;
  for (const Row& row : kRows) out.emplace_back(row.name);
  return out;
}
