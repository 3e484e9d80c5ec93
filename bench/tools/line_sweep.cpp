// line_sweep: the run-time line judgements measured on a population of
// studies. Every fit of the tests and of the shared line fits runs through
// the study families a user runs, and every fit made to run away through
// the runaway families, at each step, twice: with the judgements and with
// them off. The run without judgements tells the study sound (bounded: its
// largest node voltage within 6 times the sources' crest, its last fifth no
// larger than 1.5 times its middle) or a runaway. A sound study must run to
// its end; a runaway must end by its line's account before 10 times its
// source. Each run is a child process, so that an abnormal end ends it
// alone.
//
//   line_sweep [--sample] [-j N] [--steps 1,5,20,50] [--fits DIR] [--only TEXT]
//              [--rows] [--keep] [--previous DIR] [--records FILE] [--against FILE]
//
// --sample    the few studies the tests run
// -j N        runs at a time (default: half the cores)
// --steps     steps in us
// --fits DIR  the shared line fits (default: ../shared/line-fits beside the
//             source tree, when there)
// --only TEXT fits or families whose name holds TEXT
// --rows      one line per study and step as well as the summary
// --keep      leave each study's folder (case files, console) in the temp folder
// --previous  a build folder of an earlier engine (or its korva_probe):
//             adds the family that charges each line from DC in that build
//             and restarts it half way in this one
// --records   writes each run's record (a checksum of every output step's
//             node voltages), its exit status and its last output time
// --against   compares this sweep's records with such a file written by
//             another build of this tool (one built against an earlier
//             engine, say): per fit and family, runs whose records are the
//             same bit for bit, differ, or end in one build alone
//
// Per fit and family the summary gives the studies run (over the steps),
// how many were sound, false ends among them, runaways ended (and the
// largest multiple of the source they reached), runaways missed or ended
// beyond 10 times, the largest held ratio among sound runs (the held
// account's ending margin is 0.85), the runs whose records differ from the
// reference's, and the longest set-up (to the first step, judged run). A
// fit made to run away that its network keeps bounded (a fed line of gain
// 1.003) is sound by that measure; its ends are counted apart ("4b").
// A study refused at set-up with and without judgements counts apart (for
// a restart: its first half, which writes the snapshot, ended both times).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/line_sweep.h"

namespace {

using namespace line_sweep;

struct Cell {
  int runs = 0, sound = 0, false_ends = 0, ended = 0, missed = 0, differ = 0, other = 0, refused = 0;
  int bounded_ends = 0;
  double ended_at = 0.0, missed_at = 0.0, held = 0.0, setup = 0.0;
};

// A run's record, as --records writes it: its study's key, then whether it
// ran to its end, its exit status, its last output time and its checksum.
struct Record {
  int finished = 0, status = 0;
  double time = 0.0;
  unsigned long long sum = 0;
};

std::string record_key(const Study& s) {
  char step[32];
  std::snprintf(step, sizeof step, "%.17g", s.step * 1e6);
  return s.fit->name + "\t" + s.family->name + "\t" + step + "\t" + (s.judged ? "judged" : "free");
}

void write_records(const std::string& file, const std::vector<Study>& studies, const std::vector<Outcome>& out) {
  FILE* f = std::fopen(file.c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "line_sweep: cannot write %s\n", file.c_str());
    return;
  }
  for (std::size_t i = 0; i < studies.size(); ++i)
    std::fprintf(f, "%s\t%d\t%d\t%.17g\t%016llx\n", record_key(studies[i]).c_str(), out[i].finished, out[i].status,
                 out[i].time, out[i].sum);
  std::fclose(f);
}

// Each run of this sweep against the same run in `file`: the same record
// bit for bit (both ran to their end), a different one, an end in one build
// alone, an end in both; runs the file lacks are counted apart.
void compare_records(const std::string& file, const std::vector<Study>& studies, const std::vector<Outcome>& out) {
  std::map<std::string, Record> theirs;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // The key is the first four fields.
    std::size_t cut = 0;
    for (int field = 0; field < 4 && cut != std::string::npos; ++field) cut = line.find('\t', field ? cut + 1 : 0);
    if (cut == std::string::npos) continue;
    Record r;
    std::istringstream rest(line.substr(cut + 1));
    std::string sum;
    rest >> r.finished >> r.status >> r.time >> sum;
    if (!rest) continue;
    r.sum = std::stoull(sum, nullptr, 16);
    theirs[line.substr(0, cut)] = r;
  }
  if (theirs.empty()) {
    std::fprintf(stderr, "line_sweep: no records in %s\n", file.c_str());
    return;
  }
  struct Tally {
    int same = 0, differ = 0, ended_here = 0, ended_there = 0, ended_both = 0, missing = 0;
  };
  std::vector<std::pair<std::string, std::string>> order;
  std::map<std::pair<std::string, std::string>, Tally> tally;
  Tally all;
  std::vector<std::string> notes;  // runs that differ or end in one build alone
  for (std::size_t i = 0; i < studies.size(); ++i) {
    const auto key = std::make_pair(studies[i].fit->name, std::string(studies[i].family->name));
    if (!tally.count(key)) order.push_back(key);
    Tally& t = tally[key];
    const auto it = theirs.find(record_key(studies[i]));
    const bool here = out[i].status == 0 && out[i].finished;
    int Tally::*count = &Tally::missing;
    if (it != theirs.end()) {
      const bool there = it->second.status == 0 && it->second.finished;
      if (here && there) {
        count = out[i].sum == it->second.sum ? &Tally::same : &Tally::differ;
      } else {
        count = here ? &Tally::ended_there : there ? &Tally::ended_here : &Tally::ended_both;
      }
      if (count == &Tally::differ || count == &Tally::ended_here || count == &Tally::ended_there) {
        char times[80];
        std::snprintf(times, sizeof times, ": last output here %.6g s, there %.6g s", out[i].time, it->second.time);
        notes.push_back((count == &Tally::differ ? "differs: " : "ends in one build: ") + record_key(studies[i]) +
                        times);
      }
    }
    ++(t.*count);
    ++(all.*count);
  }
  std::printf("\nrecords against %s (runs; ended: not to their end, in this build, the other, both)\n", file.c_str());
  std::printf("%-26s %-28s %5s %6s %6s %6s %6s %7s\n", "fit", "family", "same", "differ", "here", "there", "both",
              "missing");
  for (const auto& key : order) {
    const Tally& t = tally[key];
    std::printf("%-26s %-28s %5d %6d %6d %6d %6d %7d\n", key.first.c_str(), key.second.c_str(), t.same, t.differ,
                t.ended_here, t.ended_there, t.ended_both, t.missing);
  }
  for (const std::string& n : notes) std::printf("  %s\n", n.c_str());
  std::printf("records: %d the same bit for bit, %d differ, %d ended in this build alone, %d in the other alone, "
              "%d in both, %d not in the file\n",
              all.same, all.differ, all.ended_here, all.ended_there, all.ended_both, all.missing);
}

std::vector<double> parse_steps(const std::string& s) {
  std::vector<double> out;
  std::stringstream in(s);
  for (std::string w; std::getline(in, w, ',');) out.push_back(std::stod(w) * 1e-6);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool sample = false, rows = false;
  int jobs = std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)) / 2);
  std::vector<double> steps = {1e-6, 5e-6, 20e-6, 50e-6};
  std::string only, previous, records, against;
  const std::string source = KORVA_SOURCE_DIR;
  std::string fits;
  for (const char* d : {"/../shared/line-fits", "/../../shared/line-fits"})
    if (fits.empty() && std::filesystem::exists(source + d)) fits = source + d;
  for (int a = 1; a < argc; ++a) {
    const std::string o = argv[a];
    const auto value = [&]() -> std::string {
      if (a + 1 >= argc) {
        std::fprintf(stderr, "line_sweep: %s needs a value\n", o.c_str());
        std::exit(2);
      }
      return argv[++a];
    };
    if (o == "--sample") sample = true;
    else if (o == "--rows") rows = true;
    else if (o == "--keep") keep_folders = true;
    else if (o == "-j") jobs = std::max(1, std::atoi(value().c_str()));
    else if (o == "--steps") steps = parse_steps(value());
    else if (o == "--fits") fits = value();
    else if (o == "--only") only = value();
    else if (o == "--previous") previous = value();
    else if (o == "--records") records = value();
    else if (o == "--against") against = value();
    else {
      std::fprintf(stderr, "line_sweep: unknown option %s\n", o.c_str());
      return 2;
    }
  }
  if (sample) steps = {20e-6, 50e-6};
  if (!previous.empty()) {
    for (const char* p : {"/bin/korva_probe", "/korva_probe", ""})
      if (previous_probe.empty() && std::filesystem::is_regular_file(previous + p)) previous_probe = previous + p;
    if (previous_probe.empty()) {
      std::fprintf(stderr, "line_sweep: no korva_probe in %s\n", previous.c_str());
      return 2;
    }
  }
  Population pop = population(source + "/tests/lines/fixtures", fits, steps, sample);
  if (!only.empty()) {
    std::vector<Study> kept;
    for (const Study& s : pop.studies)
      if (s.fit->name.find(only) != std::string::npos || std::string(s.family->name).find(only) != std::string::npos)
        kept.push_back(s);
    pop.studies = kept;
  }
  // The fit whose set-up is the slowest goes last, so that the rows come
  // quickly (pairs keep their places: each part holds whole pairs).
  std::stable_partition(pop.studies.begin(), pop.studies.end(),
                        [](const Study& s) { return s.fit->name != "fp_c3mT_10.tlo"; });
  std::printf("line sweep: %zu runs (%zu studies, each with and without judgements), %d at a time; fits from %s\n",
              pop.studies.size(), pop.studies.size() / 2, jobs, fits.empty() ? "the tests alone" : fits.c_str());
  std::fflush(stdout);
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t ended = 0;
  std::vector<Outcome> out(pop.studies.size());
  std::vector<char> done(pop.studies.size(), 0);
  std::vector<std::pair<std::string, std::string>> order;
  std::map<std::pair<std::string, std::string>, Cell> cells;
  for (std::size_t k = 0; k + 1 < pop.studies.size(); k += 2) {
    const auto key = std::make_pair(pop.studies[k].fit->name, std::string(pop.studies[k].family->name));
    if (!cells.count(key)) order.push_back(key);
    cells[key];
  }
  if (rows)
    std::printf("\n%-26s %-28s %5s %-7s %-10s %9s %8s %8s %7s  %s\n", "fit", "family", "us", "ref", "judged",
                "x source", "held", "set-up", "t end", "message");
  // Each study's row as soon as both its runs have ended, so that an
  // interrupted sweep has shown what it ran.
  run_all(pop.studies, jobs, [&](std::size_t i, const Outcome& o) {
    out[i] = o;
    done[i] = 1;
    if (++ended % 50 == 0) {
      std::fprintf(stderr, "  %zu of %zu runs, %.0f s\n", ended, pop.studies.size(),
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const std::size_t k = i & ~std::size_t{1};
    if (!done[k] || !done[k + 1]) return;
    const Study& s = pop.studies[k];
    const Outcome &j = out[k], &r = out[k + 1];
    Cell& c = cells[std::make_pair(s.fit->name, std::string(s.family->name))];
    ++c.runs;
    const double crest = s.fit->crest;
    const bool is_sound = sound(r, crest);
    const bool ran = j.status == 0 && j.finished;
    const char* verdict;
    if (!r.started && !j.started) {
      ++c.refused;
      verdict = s.family->restart ? "first half ended" : "refused";
    } else if (is_sound) {
      ++c.sound;
      if (!ran && s.fit->runaway) {
        // A fit made to give out what it never took in, which its network
        // keeps bounded: its end is no false end, and no end is no miss.
        ++c.bounded_ends;
        verdict = "ended, bounded";
      } else if (!ran) {
        ++c.false_ends;
        verdict = "FALSE END";
      } else {
        verdict = "ran";
        c.held = std::max(c.held, j.held);
      }
    } else if (runaway(r, crest)) {
      if (j.status != 0 && j.peak < 10.0 * crest) {
        ++c.ended;
        c.ended_at = std::max(c.ended_at, j.peak / crest);
        verdict = "ended";
      } else {
        ++c.missed;
        c.missed_at = std::max(c.missed_at, j.peak / crest);
        verdict = j.status != 0 ? "LATE END" : "MISSED";
      }
    } else {
      ++c.other;  // the reference ended, bounded: neither sound nor a runaway
      verdict = "ref failed";
    }
    if (ran && r.status == 0 && r.finished && j.sum != r.sum) ++c.differ;
    c.setup = std::max(c.setup, j.setup);
    if (rows)
      std::printf("%-26s %-28s %5g %-7s %-10s %9.3g %8.3g %8.3f %7.4f  %s\n", s.fit->name.c_str(), s.family->name,
                  s.step * 1e6, is_sound ? "sound" : runaway(r, crest) ? "runaway" : "failed", verdict, j.peak / crest,
                  j.held, j.setup, j.time, j.message[0] ? j.message : r.message);
    std::fflush(stdout);
  });

  std::printf("\n%-26s %-28s %4s %5s %5s %11s %11s %7s %6s %8s\n", "fit", "family", "runs", "sound", "false",
              "ended (x)", "missed (x)", "held", "differ", "set-up s");
  // A runaway fit kept bounded by its network shows its ends as "false".
  Cell all;
  for (const auto& key : order) {
    const Cell& c = cells[key];
    char e[32] = "-", m[32] = "-";
    if (c.ended) std::snprintf(e, sizeof e, "%d (%.2g)", c.ended, c.ended_at);
    if (c.missed) std::snprintf(m, sizeof m, "%d (%.2g)", c.missed, c.missed_at);
    if (c.other) std::snprintf(m, sizeof m, "%d ref failed", c.other);
    if (c.refused) std::snprintf(m, sizeof m, "%d refused", c.refused);
    char f[16];
    std::snprintf(f, sizeof f, c.bounded_ends ? "%db" : "%d", c.bounded_ends ? c.bounded_ends : c.false_ends);
    std::printf("%-26s %-28s %4d %5d %5s %11s %11s %7.3f %6d %8.3f\n", key.first.c_str(), key.second.c_str(), c.runs,
                c.sound, f, e, m, c.held, c.differ, c.setup);
    all.runs += c.runs;
    all.sound += c.sound;
    all.false_ends += c.false_ends;
    all.ended += c.ended;
    all.missed += c.missed;
    all.other += c.other;
    all.bounded_ends += c.bounded_ends;
    all.refused += c.refused;
    all.differ += c.differ;
    all.held = std::max(all.held, c.held);
    all.ended_at = std::max(all.ended_at, c.ended_at);
    all.setup = std::max(all.setup, c.setup);
  }
  std::printf("\ntotal: %d studies, %d sound, %d false ends (and %d ends of bounded runaway fits); %d runaways, %d ended (at most %.2g times the source), "
              "%d missed or beyond 10 times; %d refused at set-up; %d references failed; largest held ratio among sound runs %.3f "
              "(margin 0.85); %d records differ from their reference; longest set-up %.3f s; %.0f s\n",
              all.runs, all.sound, all.false_ends, all.bounded_ends, all.runs - all.sound - all.other - all.refused, all.ended,
              all.ended_at, all.missed, all.refused, all.other, all.held, all.differ, all.setup,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  if (!records.empty()) write_records(records, pop.studies, out);
  if (!against.empty()) compare_records(against, pop.studies, out);
  return all.false_ends == 0 && all.missed == 0 ? 0 : 1;
}
