// The scoreboard rebuild done the plain way: a work table of every record, earlier
// rows of a name blanked by comparing every pair, then a bubble sort of the players.
// Quadratic in the log's length; kept as the yardstick for the benchmark and as an
// independent oracle for the tests.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/game.h"
#include "game/scores.h"

inline std::string QuadraticScoreboard(std::string_view log) {
  struct Row {
    std::string name, total, date;
  };
  std::vector<Row> rows;
  ForEachScoreRecord(log, [&](const ScoreRecordView& r) {
    rows.push_back({std::string(r.name), NumberText(r.total), std::string(r.date)});
  });
  for (size_t i = rows.size(); i-- > 1;)
    for (size_t j = i; j-- > 0;)
      if (rows[i].name == rows[j].name) rows[j] = Row{};

  auto pad = [](std::string s) {
    if (s.size() < 20) s.append(20 - s.size(), '.');
    return s;
  };
  std::vector<std::pair<std::string, std::string>> entries;  // total field, whole line
  for (const Row& r : rows) {
    if (r.name.empty()) continue;
    std::string total = pad(r.total);
    entries.emplace_back(total, pad(r.name) + total + r.date);
  }
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t k = 0; k + 1 < entries.size(); ++k)
      if (LeadingValue(entries[k + 1].first) > LeadingValue(entries[k].first)) {
        std::swap(entries[k], entries[k + 1]);
        swapped = true;
      }
  }
  std::string out(kScoreboardBanner);
  out += "\r\n";
  for (const auto& e : entries) out += e.second + "\r\n";
  return out;
}
