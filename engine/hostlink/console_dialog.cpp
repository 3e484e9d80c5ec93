// engine/hostlink/console_dialog.cpp: the start-up dialog on the console, the
// snapshot check and the map-file name check.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "hostlink/dialog.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "snapshot/snapshot.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/misses.h"
#include "state/outppp.h"
#include "state/snpdat.h"
#include "state/versin.h"

namespace {

constexpr std::size_t kName = 34;  // names typed on the console
constexpr int kMaxRuns = 10000;

void line(const std::string& text) { kv::fmt::write_free(std::cout, text); }

// The console has nothing more to say while a question waits: the dialog
// can never finish, so the run ends here instead of asking forever.
[[noreturn]] void no_more_input() {
  std::cout << '\n';
  line("**** NO MORE INPUT: EXECUTION TERMINATING ****");
  korva_quit("DIALOG", 0);
}

// One answer record from standard input, without its line end.
std::string answer_record() {
  std::string rec;
  if (!std::getline(std::cin, rec)) no_more_input();
  if (!rec.empty() && rec.back() == '\r') rec.pop_back();
  return rec;
}

// "(  I6 )": blanks ignored, an all-blank field is 0, columns after the
// sixth unseen. False on anything that is not an integer.
bool read_i6(int& value) {
  const std::string field = kv::pad(answer_record(), 6);
  std::string digits;
  for (char c : field)
    if (c != ' ' && c != '\t') digits += c;
  if (digits.empty()) {
    value = 0;
    return true;
  }
  std::size_t k = (digits[0] == '+' || digits[0] == '-') ? 1 : 0;
  if (k == digits.size()) return false;
  int v = 0;
  for (std::size_t i = k; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
    v = v * 10 + (digits[i] - '0');  // at most six digits: no overflow
  }
  value = digits[0] == '-' ? -v : v;
  return true;
}

// "( A34 )": the first 34 columns, blank-padded.
std::string read_a34() { return kv::pad(answer_record(), kName); }

// One real in free format; false on anything that is not a finite number.
bool read_real(double& value) {
  kv::listread::StreamSource src(std::cin);
  double v = value;
  switch (kv::listread::read_values(src, &v)) {
    case kv::listread::Status::end_of_file: no_more_input();
    case kv::listread::Status::error: return false;
    case kv::listread::Status::ok: break;
  }
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

enum class Step {
  start,
  data_or_snap,     // 301
  snapshot_wanted,  // 302
  snapshot_time,    // 303, then 304
  start_file,       // 305 (data) or 306 (snapshot)
  runs,             // 310
  output_file,      // 307 (and 308)
  screen_plot,      // 316, 309
  snapshot_file,    // 317
  finish_time,      // 318
  done,
};

// What follows a miss that has been counted: message 108 and a fresh start
// after the third, otherwise the step asked again.
Step after_miss(Step again) {
  if (misses::imis > 3) {  // errhan has ended the run already; never go on
    outmsg(402, 0, 0, 0, 0.0, 0.0, fnames::dumlin);
    korva_quit("OUTMSG", 0);
  }
  if (misses::imis == 3) {
    outmsg(108, 0, 0, 0, 0.0, 0.0, fnames::dumlin);
    return Step::start;
  }
  return again;
}

Step miss(Step again) {
  errhan();
  return after_miss(again);
}

bool map_file_opens(const std::string& name) {
  std::error_code ec;
  if (name.empty() || std::filesystem::is_directory(name, ec)) return false;
  std::ifstream f(name);
  return f.is_open();
}

}  // namespace

void korva_checkmapname() {
  std::string name = kv::pad(fnames::inam, kName);
  for (std::size_t i = 0; i + 4 <= kName; ++i) {
    const std::string ext = name.substr(i, 4);
    if (ext != ".dat" && ext != ".dta") continue;
    kv::fmt::write_free(std::cout, "Warning: ", name.substr(0, i + 4),
                           " has been interpreted as");
    name.replace(i, 4, ".map");
    kv::fmt::write_free(std::cout, "     >>> ", name.substr(0, i + 4), " <<<");
    fnames::inam = name;
    return;
  }
}

void check_snap(int& ok, double& time) {
  ok = 0;
  korva_snapfile(1);
  rdcmnt();
  const std::string word = kv::rtrim(korva_firstwrd(fnames::dumlin));
  if (word.empty() || word[0] != '4') {
    line("ERROR: KORVA: Incompatible snap-shot file");
    if (word == "******")
      line("Seems like a TELMA V2 snap-shot file");
    else if (!word.empty() && word[0] == '3')
      line("Seems like a TELMA V3 snap-shot file");
    korva_closefile();
    korva_quit("SNAP_OK", 1);
  }

  double version = 0.0, t = 0.0, dt = 0.0;
  // The snapshot is the top unit: its header line is read again in full.
  const auto status = kv::listread::read_values(kv::units(), &version, &t, &dt);
  // A time step that is not a positive number would make every later
  // division by it meaningless: such a header is unreadable.
  if (status == kv::listread::Status::end_of_file) {
    line("KORVA: Unexpected End_Of_File");
    korva_closefile();
    korva_quit("SNAP_OK", 1);
  }
  if (status != kv::listread::Status::ok || !std::isfinite(t) || !std::isfinite(dt) ||
      !(dt > 0.0)) {
    line("KORVA: Error while reading snap file:");
    korva_closefile();
    korva_quit("SNAP_OK", 1);
  }
  e_s1::time = t;
  e_s1::delt = dt;
  if (!(std::fabs(version - versin::version) <= 1e-6)) {
    korva_closefile();
    outmsg(107, 0, 0, 0, 0.0, 0.0, fnames::inam);
    korva_quit("SNAP_OK", 1);
  }
  ok = 1;
  time = e_s1::time;
  if (outppp::snpfil) snpdat::tsnap += e_s1::time;
  korva_closefile();
}

void dialog() {
  Step step = Step::start;
  int snap_kind = 0;      // the answer to 302
  double snap_time = 0.0;  // time of the snapshot started from
  int answer = 0;
  auto from_data = [] { return assorc::input == "DATA"; };

  while (step != Step::done) {
    switch (step) {
      case Step::start:
        dialog_defaults(DialogSide::console);
        step = Step::data_or_snap;
        break;

      case Step::data_or_snap:
        outmsg(301);
        if (!read_i6(answer)) {
          step = miss(Step::start);
          break;
        }
        assorc::input = answer == 1 ? "SNAP" : "DATA";
        step = Step::snapshot_wanted;
        break;

      case Step::snapshot_wanted:
        outmsg(302);
        if (!read_i6(snap_kind)) {
          step = miss(Step::snapshot_wanted);
          break;
        }
        if (snap_kind == 0) {
          step = Step::start_file;
        } else {
          outppp::snpfil = true;
          step = Step::snapshot_time;
        }
        break;

      case Step::snapshot_time: {
        outmsg(303);
        if (!read_real(snpdat::snpinc)) {
          step = miss(Step::snapshot_time);
          break;
        }
        const bool at_end = !(snpdat::snpinc > 0.0);
        if (!at_end) {
          snpdat::tsnap = snpdat::snpinc;
          snpdat::snapatend = false;
        } else {
          line("Warning: Invalid snap time.");
          line("Snap will be taken at the end of the run");
          // The finish time is known only once the case (or step 9) has
          // given it; until then the present one stands in.
          snpdat::tsnap = e_s1::fintim;
          snpdat::snapatend = true;
        }
        if (snap_kind == -1)
          snpdat::newsnp = false;
        else if (snap_kind == -2)
          snpdat::newsnp = true;
        else
          snpdat::snpinc = 1e6;
        // One snapshot at the end: an interval of zero or less would repeat
        // it without end and divide by zero in the snapshot count.
        if (at_end) snpdat::snpinc = 1e6;

        outmsg(304);
        fnames::snam = read_a34();
        if (fnames::snam[0] == ' ') {
          step = miss(Step::snapshot_time);
          break;
        }
        step = Step::start_file;
        break;
      }

      case Step::start_file:
        if (from_data()) {
          ctrl::zerot = false;
          outmsg(305);
          line("(case_name.map)");
          const std::string typed = read_a34();
          fnames::inam = typed;
          fnames::inam1 = typed;
          fnames::dumlin = typed + kv::pad(fnames::dumlin, 72).substr(kName);
          korva_checkmapname();
          if (map_file_opens(kv::rtrim(fnames::inam))) {
            fnames::mapname = fnames::inam;
            step = Step::runs;
          } else {
            ++misses::imis;
            outmsg(103, 0, 0, 0, 0.0, 0.0, fnames::dumlin);
            step = after_miss(Step::start_file);
          }
        } else {
          outmsg(306);
          if (!read_i6(answer) || (answer != 0 && answer != 1)) {
            step = miss(Step::start_file);
            break;
          }
          ctrl::zerot = answer == 1;
          step = Step::runs;
        }
        break;

      case Step::runs:
        ctrl::nrun = 1;
        outmsg(310);
        if (!read_i6(answer) || answer < 1 || answer > kMaxRuns) {
          step = miss(Step::runs);
          break;
        }
        ctrl::nrun = answer;
        if (answer > 1) ctrl::multirun = true;
        step = Step::output_file;
        break;

      case Step::output_file:
        outmsg(307);
        if (!read_i6(answer) || (answer != 0 && answer != 1)) {
          step = miss(Step::output_file);
          break;
        }
        outppp::outfil = answer == 1;
        if (outppp::outfil) {
          outmsg(308);
          fnames::onam = read_a34();
        }
        step = Step::screen_plot;
        break;

      case Step::screen_plot:
        if (ctrl::nrun > 1) outmsg(316);
        outmsg(309);
        if (!read_i6(answer) || (answer != 0 && answer != 1)) {
          step = miss(Step::screen_plot);
          break;
        }
        outppp::pplot = answer == 1;
        step = from_data() ? Step::done : Step::snapshot_file;
        break;

      case Step::snapshot_file: {
        outmsg(317);
        fnames::inam = read_a34();
        if (fnames::inam[0] == ' ') {
          step = miss(Step::snapshot_file);
          break;
        }
        int ok = 0;
        check_snap(ok, snap_time);
        step = Step::finish_time;
        break;
      }

      case Step::finish_time:
        outmsg(318, 0, 0, 0, snap_time);
        line("How long do you want to run the case?");
        if (!read_real(e_s1::fintim) || e_s1::fintim < e_s1::delt) {
          step = miss(Step::finish_time);
          break;
        }
        // The finish time counts from the snapshot.
        if (snpdat::snapatend) {
          snpdat::tsnap = snap_time + e_s1::fintim;
          snpdat::snapatend = false;
        }
        step = Step::done;
        break;

      case Step::done:
        break;
    }
  }
}
