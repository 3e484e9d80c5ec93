// machine_sweep: runs populations of permanent-magnet and induction machine
// studies at the steps users take and judges each against the same study at
// a small step (5 us for PM, 10 us for induction). Prints a table by family
// and step and every run judged wrong.
//
//   machine_sweep [--sample] [-j N] [--only TEXT] [--pm|--im] [--cpu S] [--all-rows]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/machine_sweep.h"

using namespace machine_sweep;

namespace {

struct Tally {
  int n[static_cast<int>(Verdict::count)] = {};
  int runs = 0, chain_zero = 0, chain_dq = 0;
  double setup_cpu = 0.0, cpu = 0.0;
};

bool problem(Verdict v) {
  return v == Verdict::false_end || v == Verdict::late_end || v == Verdict::missed || v == Verdict::swing ||
         v == Verdict::timeout || v == Verdict::crashed || v == Verdict::reference;
}

}  // namespace

int main(int argc, char** argv) {
  bool sample = false, all_rows = false, pm = true, im = true;
  int parallel = std::max(1u, std::thread::hardware_concurrency() / 2);
  double cpu_limit = 120.0;
  std::string only;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--sample") sample = true;
    else if (a == "--all-rows") all_rows = true;
    else if (a == "--pm") im = false;
    else if (a == "--im") pm = false;
    else if (a == "-j" && k + 1 < argc) parallel = std::max(1, std::atoi(argv[++k]));
    else if (a == "--cpu" && k + 1 < argc) cpu_limit = std::atof(argv[++k]);
    else if (a == "--only" && k + 1 < argc) only = argv[++k];
    else {
      std::fprintf(stderr, "usage: %s [--sample] [-j N] [--only TEXT] [--pm|--im] [--cpu S] [--all-rows]\n", argv[0]);
      return 2;
    }
  }
  std::vector<Study> studies;
  if (pm) studies = pm_population(sample);
  if (im) {
    std::vector<Study> more = im_population(sample);
    studies.insert(studies.end(), more.begin(), more.end());
  }
  if (!only.empty())
    std::erase_if(studies, [&](const Study& s) {
      return (s.family + ": " + s.name).find(only) == std::string::npos;
    });
  std::fprintf(stderr, "%zu studies, %d at once\n", studies.size(), parallel);
  const double t0 = cpu_now();
  (void)t0;
  const std::vector<Row> rows = sweep(studies, parallel, cpu_limit, {}, true);

  std::map<std::pair<std::string, double>, Tally> table;
  std::vector<std::string> families;
  for (const Row& r : rows) {
    if (std::find(families.begin(), families.end(), r.study->family) == families.end())
      families.push_back(r.study->family);
    Tally& t = table[{r.study->family, r.step}];
    ++t.runs;
    ++t.n[static_cast<int>(r.verdict)];
    if (r.verdict == Verdict::sound) {
      t.chain_zero = std::max(t.chain_zero, r.run.chain_zero);
      t.chain_dq = std::max(t.chain_dq, r.run.chain_dq);
    }
    t.setup_cpu = std::max(t.setup_cpu, r.run.setup_cpu);
    t.cpu += r.run.cpu;
  }
  std::printf("%-22s %7s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %6s %9s\n", "family", "step", "runs", "sound",
              "inacc", "refus", "ended", "FALSE", "LATE", "MISS", "SWING", "ref", "t/o", "chains", "setup ms");
  Tally all;
  for (const std::string& f : families)
    for (const auto& [key, t] : table) {
      if (key.first != f) continue;
      auto n = [&t](Verdict v) { return t.n[static_cast<int>(v)]; };
      char chains[16] = "-";
      if (f.rfind("PM", 0) == 0) std::snprintf(chains, sizeof chains, "%d/%d", t.chain_zero, t.chain_dq);
      std::printf("%-22s %5.0fus %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %6s %9.2f\n", f.c_str(), key.second * 1e6,
                  t.runs, n(Verdict::sound), n(Verdict::inaccurate), n(Verdict::refused), n(Verdict::ended),
                  n(Verdict::false_end), n(Verdict::late_end), n(Verdict::missed), n(Verdict::swing),
                  n(Verdict::reference), n(Verdict::timeout) + n(Verdict::crashed), chains, t.setup_cpu * 1e3);
      all.runs += t.runs;
      for (int k = 0; k < static_cast<int>(Verdict::count); ++k) all.n[k] += t.n[k];
      all.setup_cpu = std::max(all.setup_cpu, t.setup_cpu);
      all.chain_zero = std::max(all.chain_zero, t.chain_zero);
      all.chain_dq = std::max(all.chain_dq, t.chain_dq);
    }
  auto n = [&all](Verdict v) { return all.n[static_cast<int>(v)]; };
  std::printf("%-22s %7s %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %3d/%-2d %9.2f\n", "all", "", all.runs,
              n(Verdict::sound), n(Verdict::inaccurate), n(Verdict::refused), n(Verdict::ended), n(Verdict::false_end),
              n(Verdict::late_end), n(Verdict::missed), n(Verdict::swing), n(Verdict::reference),
              n(Verdict::timeout) + n(Verdict::crashed), all.chain_zero, all.chain_dq, all.setup_cpu * 1e3);
  std::printf("\n");
  for (const Row& r : rows)
    if (all_rows || problem(r.verdict)) std::printf("%s\n", describe(r).c_str());
  const int failures = n(Verdict::false_end) + n(Verdict::late_end) + n(Verdict::missed) + n(Verdict::swing) +
                       n(Verdict::timeout) + n(Verdict::crashed);
  std::printf("%d runs, %d judged wrong (false ends %d, late ends %d, runaways ending as success %d, lasting swings "
              "%d, out of time or crashed %d)\n",
              all.runs, failures, n(Verdict::false_end), n(Verdict::late_end), n(Verdict::missed), n(Verdict::swing),
              n(Verdict::timeout) + n(Verdict::crashed));
  return failures ? 1 : 0;
}
