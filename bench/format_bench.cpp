// Cost of the records written on print steps and read from case files.
#include <benchmark/benchmark.h>

#include "base/format.h"
#include "base/listread.h"

namespace {

void BM_OutputFileRecord(benchmark::State& state) {
  kv::fmt::Items items;
  for (int k = 0; k < 11; ++k) items.emplace_back(0.001 * (k + 1) - 0.004);
  for (auto _ : state) benchmark::DoNotOptimize(kv::fmt::format_items("(G23.14,10(1X,G23.14))", items));
}
BENCHMARK(BM_OutputFileRecord);

// The same record as the output files take it: in the formatter's own
// buffer, without a string of its own.
void BM_OutputFileRecordView(benchmark::State& state) {
  kv::fmt::Items items;
  for (int k = 0; k < 11; ++k) items.emplace_back(0.001 * (k + 1) - 0.004);
  for (auto _ : state) benchmark::DoNotOptimize(kv::fmt::format_view("(G23.14,10(1X,G23.14))", items));
}
BENCHMARK(BM_OutputFileRecordView);

void BM_FreeRecord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kv::fmt::free_record("Step", 1234, 0.3333333333333333, 5e-5));
}
BENCHMARK(BM_FreeRecord);

void BM_ReadDataLine(benchmark::State& state) {
  int a = 0, b = 0;
  double r = 0, l = 0, c = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv::listread::read_values("  1   2   0.5  1.0E-03, 2.5d-6 / comment", &a, &b, &r, &l, &c));
  }
}
BENCHMARK(BM_ReadDataLine);

}  // namespace
