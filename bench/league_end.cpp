// A game's end as the league sees it, timed in the process: `league_end DIR COUNT`
// records COUNT games through league::RecordGame in the door directory DIR (its
// settings name the league) and prints the median and the worst wall time of one, and
// the memory the calls added to the process's peak resident size (MB, VmHWM after
// clear_refs).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "door/settings.h"
#include "league/league.h"

namespace {

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || chdir(argv[1]) != 0) return 2;
  ReadSettings();
  const int count = std::atoi(argv[2]);
  // The peak from the memory in use now (clear_refs 5 resets VmHWM).
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKb("VmRSS:");
  std::vector<double> ms;
  for (int k = 0; k < count; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    league::RecordGame("Bench Player " + std::to_string(k % 50), 1000.0f * static_cast<float>(k + 1), "12-20-2026");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  const long peak = StatusKb("VmHWM:");
  std::sort(ms.begin(), ms.end());
  std::printf("%.3f %.3f %.2f\n", ms[ms.size() / 2], ms.back(), static_cast<double>(peak - before) / 1024.0);
  return 0;
}
