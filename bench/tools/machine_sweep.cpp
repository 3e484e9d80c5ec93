// machine_sweep: runs populations of permanent-magnet and induction machine
// studies at the steps users take and judges each against the same study at
// a small step (5 us for PM, 10 us for induction). Prints a table by family
// and step and every run judged wrong.
//
// Each run is also made in two halves: to half its finish (with
// --snapshot-at, that fraction of it) writing a snapshot, then restarted
// from it to the end; the restart must give the uninterrupted run's records
// bit for bit, end where it does and warn of a lasting swing as it does
// after the snapshot ("restart differs" rows otherwise; --no-restarts
// leaves them out). With --previous, a PM run's first half is run by an
// earlier build's pm_snapshot_writer (bench/tools/build_earlier_writer.sh
// builds it), and the restart in this build is compared with this build's
// uninterrupted run within the sweep's tolerance. With --seed, the random
// induction machines are drawn anew from that seed (a probe of another
// population).
//
//   machine_sweep [--sample] [-j N] [--only TEXT] [--pm|--im] [--cpu S] [--all-rows]
//                 [--no-restarts] [--seed S] [--snapshot-at F] [--previous WRITER|DIR]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
  int restarts = 0, restarts_differ = 0, earlier = 0, earlier_differ = 0, no_snapshot = 0;
  double setup_cpu = 0.0, cpu = 0.0;
};

void count_halves(Tally& t, const Row& r) {
  if (r.restart_check != HalfCheck::none) ++t.restarts;
  if (r.restart_check == HalfCheck::differs) ++t.restarts_differ;
  if (r.earlier_check != HalfCheck::none) ++t.earlier;
  if (r.earlier_check == HalfCheck::differs) ++t.earlier_differ;
  if (r.earlier_check == HalfCheck::no_snapshot) ++t.no_snapshot;
}

bool problem(Verdict v) {
  return v == Verdict::false_end || v == Verdict::late_end || v == Verdict::missed || v == Verdict::swing ||
         v == Verdict::timeout || v == Verdict::crashed || v == Verdict::reference;
}

}  // namespace

int main(int argc, char** argv) {
  bool sample = false, all_rows = false, pm = true, im = true;
  int parallel = std::max(1u, std::thread::hardware_concurrency() / 2);
  double cpu_limit = 120.0;
  std::string only, previous;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--sample") sample = true;
    else if (a == "--all-rows") all_rows = true;
    else if (a == "--pm") im = false;
    else if (a == "--im") pm = false;
    else if (a == "-j" && k + 1 < argc) parallel = std::max(1, std::atoi(argv[++k]));
    else if (a == "--cpu" && k + 1 < argc) cpu_limit = std::atof(argv[++k]);
    else if (a == "--only" && k + 1 < argc) only = argv[++k];
    else if (a == "--no-restarts") restarts = false;
    else if (a == "--seed" && k + 1 < argc) random_seed = static_cast<unsigned>(std::atol(argv[++k]));
    else if (a == "--previous" && k + 1 < argc) previous = argv[++k];
    else if (a == "--snapshot-at" && k + 1 < argc) snapshot_at = std::atof(argv[++k]);
    else {
      std::fprintf(stderr,
                   "usage: %s [--sample] [-j N] [--only TEXT] [--pm|--im] [--cpu S] [--all-rows] [--no-restarts] "
                   "[--seed S] "
                   "[--snapshot-at F] [--previous WRITER|DIR]\n",
                   argv[0]);
      return 2;
    }
  }
  // A restart runs at least a print step (a quarter of the finish): the
  // engine raises a shorter finish to it. The snapshot's time is rounded to
  // the step, so the bound keeps a margin.
  if (!(snapshot_at > 0.0 && snapshot_at <= 0.7) || (!previous.empty() && snapshot_at != 0.5)) {
    std::fprintf(stderr, "machine_sweep: --snapshot-at takes a fraction of the finish above 0 and at most 0.7 "
                         "(a restart runs at least the studies' print step, a quarter of the finish), without "
                         "--previous (whose writer takes its snapshot half way)\n");
    return 2;
  }
  if (!previous.empty()) {
    for (const char* p : {"/pm_snapshot_writer", "/bin/pm_snapshot_writer", ""})
      if (earlier_writer.empty() && std::filesystem::is_regular_file(previous + p))
        earlier_writer = std::filesystem::absolute(previous + p).string();
    if (earlier_writer.empty()) {
      std::fprintf(stderr,
                   "machine_sweep: no pm_snapshot_writer in %s (bench/tools/build_earlier_writer.sh builds one "
                   "against an earlier tree)\n",
                   previous.c_str());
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
    count_halves(t, r);
  }
  const bool earlier = !earlier_writer.empty();
  std::printf("%-22s %7s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %6s %9s %8s", "family", "step", "runs", "sound",
              "inacc", "refus", "ended", "FALSE", "LATE", "MISS", "SWING", "ref", "t/o", "chains", "setup ms",
              "RESTART");
  if (earlier) std::printf(" %8s %5s", "EARLIER", "nosnp");
  std::printf("\n");
  // Runs in two halves: made, and (after the slash) differing; "-" where none were made.
  const auto halves = [earlier](const Tally& t) {
    char a[32] = "-";
    if (t.restarts) std::snprintf(a, sizeof a, "%d/%d", t.restarts, t.restarts_differ);
    std::printf(" %8s", a);
    if (!earlier) return;
    char b[32] = "-";
    if (t.earlier) std::snprintf(b, sizeof b, "%d/%d", t.earlier, t.earlier_differ);
    std::printf(" %8s %5d", b, t.no_snapshot);
  };
  Tally all;
  for (const std::string& f : families)
    for (const auto& [key, t] : table) {
      if (key.first != f) continue;
      auto n = [&t](Verdict v) { return t.n[static_cast<int>(v)]; };
      char chains[16] = "-";
      if (f.rfind("PM", 0) == 0) std::snprintf(chains, sizeof chains, "%d/%d", t.chain_zero, t.chain_dq);
      std::printf("%-22s %5.0fus %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %6s %9.2f", f.c_str(), key.second * 1e6,
                  t.runs, n(Verdict::sound), n(Verdict::inaccurate), n(Verdict::refused), n(Verdict::ended),
                  n(Verdict::false_end), n(Verdict::late_end), n(Verdict::missed), n(Verdict::swing),
                  n(Verdict::reference), n(Verdict::timeout) + n(Verdict::crashed), chains, t.setup_cpu * 1e3);
      halves(t);
      std::printf("\n");
      all.runs += t.runs;
      all.restarts += t.restarts;
      all.restarts_differ += t.restarts_differ;
      all.earlier += t.earlier;
      all.earlier_differ += t.earlier_differ;
      all.no_snapshot += t.no_snapshot;
      for (int k = 0; k < static_cast<int>(Verdict::count); ++k) all.n[k] += t.n[k];
      all.setup_cpu = std::max(all.setup_cpu, t.setup_cpu);
      all.chain_zero = std::max(all.chain_zero, t.chain_zero);
      all.chain_dq = std::max(all.chain_dq, t.chain_dq);
    }
  auto n = [&all](Verdict v) { return all.n[static_cast<int>(v)]; };
  std::printf("%-22s %7s %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %3d/%-2d %9.2f", "all", "", all.runs,
              n(Verdict::sound), n(Verdict::inaccurate), n(Verdict::refused), n(Verdict::ended), n(Verdict::false_end),
              n(Verdict::late_end), n(Verdict::missed), n(Verdict::swing), n(Verdict::reference),
              n(Verdict::timeout) + n(Verdict::crashed), all.chain_zero, all.chain_dq, all.setup_cpu * 1e3);
  halves(all);
  std::printf("\n\n");
  for (const Row& r : rows)
    if (all_rows || problem(r.verdict) || r.peak_apart || r.by_the_step || r.at_balance || r.at_angle || r.at_damping)
      std::printf("%s\n", describe(r).c_str());
  for (const Row& r : rows)
    if (r.restart_check == HalfCheck::differs || (all_rows && r.restart_check != HalfCheck::none))
      std::printf("%s\n", describe_halves(r, false).c_str());
  for (const Row& r : rows)
    if (r.earlier_check == HalfCheck::differs || r.earlier_check == HalfCheck::no_snapshot ||
        (all_rows && r.earlier_check != HalfCheck::none))
      std::printf("%s\n", describe_halves(r, true).c_str());
  int warned = 0, peaks = 0, by_the_step = 0, at_balance = 0, at_angle = 0, at_damping = 0;
  for (const Row& r : rows) {
    at_balance += r.at_balance ? 1 : 0;
    at_angle += r.at_angle ? 1 : 0;
    at_damping += r.at_damping ? 1 : 0;
    warned += r.verdict == Verdict::swing && r.run.warned ? 1 : 0;
    peaks += r.peak_apart ? 1 : 0;
    by_the_step += r.by_the_step ? 1 : 0;
  }
  const int failures = n(Verdict::false_end) + n(Verdict::late_end) + n(Verdict::missed) + n(Verdict::swing) +
                       peaks + by_the_step + n(Verdict::timeout) + n(Verdict::crashed) + all.restarts_differ;
  std::printf("%d runs, %d judged wrong (false ends %d, late ends %d, runaways ending as success %d, lasting swings "
              "%d (%d of them warned), torque peaks beyond %.3g times where the run settles with its small-step run "
              "%d, speeds apart as the study moves with the step %d, out of time or crashed %d, restarts differing %d "
              "of %d)\n",
              all.runs, failures, n(Verdict::false_end), n(Verdict::late_end), n(Verdict::missed), n(Verdict::swing),
              warned, kImTorque, peaks, by_the_step, n(Verdict::timeout) + n(Verdict::crashed), all.restarts_differ,
              all.restarts);
  // Not judged wrong (the study fails at the small step too), but a
  // change in their number is a change of the references.
  std::printf("%d rows not judged: their small-step run failed\n", n(Verdict::reference));
  std::printf("%d rows inaccurate at most: their small-step run rests on or passes an unstable balance\n", at_balance);
  std::printf("%d of the torque peaks beyond %.3g times at a reclosing within them of the small-step run reclosed at "
              "the run's angle\n",
              at_angle, kImTorque);
  std::printf("%d of them within %.3g times of the small-step run with the run's stator damping\n", at_damping,
              kImTorque);
  if (earlier)
    std::printf("from the earlier build's snapshots (%s): %d restarts, %d apart from this build's run beyond the "
                "sweep's tolerance, %d with no snapshot (the earlier build ended first)\n",
                earlier_writer.c_str(), all.earlier, all.earlier_differ, all.no_snapshot);
  return failures ? 1 : 0;
}
