// A game's end as the league sees it, timed in the process: `league_end DIR COUNT`
// records COUNT games through league::RecordGame in the door directory DIR (its
// settings name the league) and prints the median and the worst wall time of one, and
// the memory the calls added to the process's peak (MB).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/settings.h"
#include "league/league.h"

int main(int argc, char** argv) {
  if (argc != 3 || chdir(argv[1]) != 0) return 2;
  ReadSettings();
  const int count = std::atoi(argv[2]);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  std::vector<double> ms;
  for (int k = 0; k < count; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    league::RecordGame("Bench Player " + std::to_string(k % 50), 1000.0f * static_cast<float>(k + 1), "12-20-2026");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  getrusage(RUSAGE_SELF, &after);
  std::sort(ms.begin(), ms.end());
  std::printf("%.3f %.3f %.2f\n", ms[ms.size() / 2], ms.back(), (after.ru_maxrss - before.ru_maxrss) / 1024.0);
  return 0;
}
