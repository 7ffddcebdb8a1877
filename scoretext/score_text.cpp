#include "scoretext/score_text.h"

#include "platform/files.h"

std::string LogName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = ' ';
  }
  size_t first = out.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : out.substr(first);
}

std::string ScoreRecordText(std::string_view name, float total, std::string_view date) {
  std::string rec = LogName(name);
  rec += "\r\n";
  rec += NumberText(total);
  rec += " \r\n";
  rec += date;
  rec += "\r\n";
  return rec;
}

std::string ScoreLogSpelling(ScoreLogStep step) {
  std::string name = kScoreLogName;
  const size_t dot = name.find('.');
  auto lower = [&](size_t from) {
    for (size_t k = from; k < name.size(); ++k)
      if (name[k] >= 'A' && name[k] <= 'Z') name[k] = static_cast<char>(name[k] - 'A' + 'a');
  };
  if (step == ScoreLogStep::Scan) lower(0);
  if (step == ScoreLogStep::Rebuild) lower(dot);
  return name;
}

std::string ScoreLogPath(ScoreLogStep step) { return platform::ResolvePath(ScoreLogSpelling(step)); }
