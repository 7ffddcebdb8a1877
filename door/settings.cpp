// A stand-in for the settings file until its own lands: the same calls, the keys the
// league needs and the three known ones.
#include "door/settings.h"

#include <map>
#include <stdexcept>

#include "platform/files.h"
#include "platform/system.h"

namespace {

struct Key {
  const char* name;
  const char* env;
  bool repeats;
  const char* fallback;
};
constexpr Key kKeys[] = {
    {"charset", "TUMBLER_CHARSET", false, "cp437"},
    {"inactivity", "TUMBLER_INACTIVITY_SECONDS", false, "300"},
    {"end_hook", nullptr, false, ""},
    {"league_file", nullptr, false, ""},
    {"league_coordinator", nullptr, false, ""},
    {"league_node", nullptr, false, "0"},
    {"league_key", nullptr, false, ""},
    {"league_outbox", nullptr, true, ""},
    {"league_inbox", nullptr, false, ""},
    {"league_forward", nullptr, false, "no"},
};

bool loaded = false;
std::map<std::string, std::vector<std::string>, std::less<>> values;
std::vector<std::string> problems;
std::string filePath;

const Key& Find(std::string_view key) {
  for (const Key& k : kKeys)
    if (key == k.name) return k;
  throw std::logic_error("no setting " + std::string(key));
}

std::string Trim(std::string s) {
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

bool ReadSettings() {
  if (loaded) return problems.empty();
  loaded = true;
  const std::string path = platform::ResolvePath("tumbler.conf");
  std::string text;
  if (platform::ReadWholeFile(path, text, platform::kTextFileLimit) != 0) return true;
  filePath = platform::AbsolutePath(path);
  size_t pos = 0;
  for (int number = 1; pos < text.size(); ++number) {
    size_t lf = text.find('\n', pos);
    std::string line = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
    pos = lf == std::string::npos ? text.size() : lf + 1;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? line : Trim(line.substr(0, eq));
    bool known = false;
    for (const Key& k : kKeys) known = known || key == k.name;
    if (eq == std::string::npos || !known) {
      problems.push_back(filePath + " line " + std::to_string(number) + ": unknown setting " + key);
      continue;
    }
    auto& v = values[key];
    if (!Find(key).repeats) v.clear();
    v.push_back(Trim(line.substr(eq + 1)));
  }
  return problems.empty();
}

bool LoadSettings() {
  bool ok = ReadSettings();
  for (const std::string& p : problems) platform::Sys().WriteStandardError("tumbler: " + p + "\n");
  return ok;
}

std::vector<std::string> SettingList(std::string_view key) {
  const Key& k = Find(key);
  ReadSettings();
  if (k.env != nullptr) {
    std::string e = platform::Sys().GetEnv(k.env);
    if (!e.empty()) return {e};
  }
  auto it = values.find(key);
  if (it != values.end()) return it->second;
  return {};
}

std::string SettingText(std::string_view key) {
  auto v = SettingList(key);
  return v.empty() ? Find(key).fallback : v.back();
}

long SettingNumber(std::string_view key) { return std::strtol(SettingText(key).c_str(), nullptr, 10); }

bool SettingGiven(std::string_view key) { return !SettingList(key).empty(); }

std::string SettingOrigin(std::string_view key) { return SettingGiven(key) ? filePath : "default"; }

std::vector<std::string> SettingsProblems() {
  ReadSettings();
  return problems;
}

std::string SettingsFilePath() { return filePath; }

std::vector<std::string> SettingKeys() {
  std::vector<std::string> keys;
  for (const Key& k : kKeys) keys.push_back(k.name);
  return keys;
}

void ResetSettings() {
  loaded = false;
  values.clear();
  problems.clear();
  filePath.clear();
}
