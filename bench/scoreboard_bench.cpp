// Rebuilding the scoreboard from score logs of 10^5 to 10^7 records by 10^5 players
// (names of 1 to 30 bytes, some ending in a dot): the hashed
// rebuild the game uses, the quadratic one it replaces (where it finishes), and a
// plain read of the same file for scale. Peak heap bytes are counted per run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_names.h"
#include "bench/quadratic_scoreboard.h"
#include "game/game.h"
#include "game/scores.h"
#include "platform/files.h"

namespace {

// Usable bytes now allocated through operator new, and their highest value since a benchmark last
// reset it. Atomic because any thread may allocate.
std::atomic<long long> heapNow{0}, heapPeak{0};

// Counts what malloc_usable_size reports, so a free subtracts the same amount its allocation added
// without the size being stored.
void Track(void* p, bool add) {
  if (p == nullptr) return;
  long long size = static_cast<long long>(malloc_usable_size(p));
  long long now = add ? (heapNow += size) : (heapNow -= size);
  long long peak = heapPeak.load();
  // A failed exchange reloads peak, so the loop ends once this value is stored or another thread
  // has stored one at least as high.
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// The counting replacements of the global allocation functions: malloc and free
// underneath, which GCC cannot see pair up.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  // malloc(0) may return null, which the next line would take for running out of memory.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  Track(p, true);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  // Must come before the free: the block's size can be read only while it is still allocated.
  Track(p, false);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The size passed in is ignored, as the block may be larger than was asked for and Track added its
// usable size.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// A log of `records` games by 10^5 players, totals growing as players win.
std::map<long, std::string> files;  // the logs made so far, by their records

const std::string& LogFile(long records) {
  auto it = files.find(records);
  if (it != files.end()) return it->second;
  std::mt19937 gen(static_cast<unsigned>(records));
  const long players = std::min(records, 100000L);
  std::vector<float> totals(static_cast<size_t>(players), 0.0f);
  std::string log;
  for (long r = 0; r < records; ++r) {
    auto p = static_cast<size_t>(r < players ? r : static_cast<long>(gen() % static_cast<unsigned>(players)));
    totals[p] += static_cast<float>(gen() % 41) * 10000.0f;
    char date[16];
    std::snprintf(date, sizeof date, "%02u-%02u-1994", static_cast<unsigned>(gen() % 12 + 1),
                  static_cast<unsigned>(gen() % 28 + 1));
    log += ScoreRecordText(BenchName(p), totals[p], date);
  }
  std::string path = "/tmp/tumbler-bench-" + std::to_string(getpid()) + "-" + std::to_string(records) + ".dat";
  if (platform::ReplaceFile(path, log) != 0) std::abort();
  return files[records] = path;
}

void Report(benchmark::State& state, long long before) {
  // Subtracting the level before the loop leaves only what the measured work added at its highest
  // point.
  state.counters["peak_heap_MB"] = static_cast<double>(heapPeak.load() - before) / (1 << 20);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::string ReadLog(const std::string& path) {
  std::string log;
  if (platform::ReadWholeFileShared(path, log) != 0) std::abort();
  return log;
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = LogFile(state.range(0));
  long long before = heapNow.load();
  // Reset after LogFile, so the memory used to generate the log does not count as the peak.
  heapPeak = before;
  for (auto _ : state) benchmark::DoNotOptimize(ReadLog(path));
  Report(state, before);
}

void BM_Rebuild(benchmark::State& state) {
  const std::string& path = LogFile(state.range(0));
  long long before = heapNow.load();
  heapPeak = before;
  // The read is timed too, so BM_PlainRead at the same size shows how much of the figure is
  // reading.
  for (auto _ : state) benchmark::DoNotOptimize(BuildScoreboard(ReadLog(path)));
  Report(state, before);
}

void BM_RebuildQuadratic(benchmark::State& state) {
  const std::string& path = LogFile(state.range(0));
  if (state.range(0) <= 100000 && QuadraticScoreboard(ReadLog(path)) != BuildScoreboard(ReadLog(path))) {
    state.SkipWithError("the two rebuilds disagree");
    return;
  }
  long long before = heapNow.load();
  heapPeak = before;
  for (auto _ : state) benchmark::DoNotOptimize(QuadraticScoreboard(ReadLog(path)));
  Report(state, before);
}

}  // namespace

BENCHMARK(BM_PlainRead)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildQuadratic)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [records, path] : files) std::remove(path.c_str());
  return 0;
}
