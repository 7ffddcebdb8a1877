// The colour mark-up of texts with many spans: the one-pass rewrite PutText uses,
// against rewriting one span and starting again from the front.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/quadratic_markup.h"
#include "dropfile/caller_record.h"
#include "term/put_text.h"

namespace {

std::string Spans(int n) {
  std::string text;
  for (int k = 0; k < n; ++k) text += k % 2 == 0 ? "~a~" : "*@b@";
  return text;
}

void BM_PutTextSpans(benchmark::State& state) {
  const std::string text = Spans(static_cast<int>(state.range(0)));
  caller.localMode = 1;  // nothing sent; the rewrite and the console are the cost
  for (auto _ : state) {
    caller.literalNext = 0;
    PutText(text, 7, 0, 0, 0, 1, 1, 0, 0, 0);
  }
}
BENCHMARK(BM_PutTextSpans)->Arg(400)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_RewriteOneSpanAtATime(benchmark::State& state) {
  const std::string text = Spans(static_cast<int>(state.range(0)));
  const std::string own = ColourCode(7, 0, false);
  for (auto _ : state) benchmark::DoNotOptimize(QuadraticMarkup(text, 0, own));
}
BENCHMARK(BM_RewriteOneSpanAtATime)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
