/*
 * Reads the PARAMETERS section and applies each key to the engine's shared state. korva_rdparm
 * fetches the records, parameter_line splits each into key and value and picks the action, and
 * small helpers parse numbers and YES/NO words. The defaults must be in place beforehand, because
 * a blank value or an absent key leaves the setting as it was. Lines take effect in file order,
 * and once the section ends the time step, print step and finish time are brought into line with
 * one another.
 */
#include "caseinput/parameters.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "snapshot/snapshot.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/korio.h"
#include "state/ndde.h"
#include "state/options.h"
#include "state/outppp.h"
#include "state/snpdat.h"

using kv::fmt::write_free;

namespace {

constexpr const char* kName = "RDPARM";

[[noreturn]] void bad_line() {
  write_free(std::cout, "Error while reading data from line:");
  korva_quit(kName, 1);
}

[[noreturn]] void fail(const char* text) {
  write_free(std::cout, text);
  korva_quit(kName, 1);
}

// One number from the value text into x; false (x untouched) for a blank
// value, which leaves a numeric key without effect.
template <class T>
bool read_number(const std::string& value, T& x) {
  if (kv::trim(value).empty()) return false;
  if (kv::listread::read_values(value, &x) != kv::listread::Status::ok) bad_line();
  return true;
}

// Subsystems whose per-subsystem options a key sets.
int subsystems() {
  // The smaller of the two counts keeps the loops inside the option arrays when nmat is larger
  // than they are.
  return std::min(int2::nmat, static_cast<int>(options::interpss.size()));
}

// YES/NO keys: the first word of the value, in capitals exactly.
enum class Option { yes, no, unknown };
// An unknown word, lower-case yes and no included, is reported and then changes nothing in the
// callers.
Option option_of(const std::string& key, const std::string& word) {
  if (word == "YES") return Option::yes;
  if (word == "NO") return Option::no;
  write_free(std::cout, "Unknown option for " + key + ": ", word);
  return Option::unknown;
}

void solution_method(const std::string& word) {
  if (word == "TRAPEZOIDAL") {
    if (ctrl::firstrun) write_free(std::cout, "Solution Method: Trapezoidal Integration");
  } else if (ctrl::firstrun) {
    korva_warn(0, 0, 1, "Unrecognized Solution Method, Defaulting to Trapezoidal");
    write_free(std::cout, "################## WARNING ##################");
    write_free(std::cout, "Unrecognized Solution Method: ", kv::pad(word, 30));
    write_free(std::cout, "Defaulting to trapezoidal integration method.");
    write_free(std::cout, "#############################################");
  }
  // Every word ends in the same setting; the word only decides what is printed, and only on the
  // first run.
  for (int ss = 1; ss <= subsystems(); ++ss) options::rootmatch(ss) = 0;
}

void print_step(const std::string& value) {
  // Starts from the present value, though a blank key returns before it is used.
  double p = e_s1::print;
  if (!read_number(value, p)) return;
  if (e_s1::delt > p) korva_warn(0, 0, 1, "Print-step should be at least time-step");
  // A whole number of time steps, at least one; halves away from zero.
  const double q = p / e_s1::delt;
  // With a step of 50 usec, 120 gives q = 2.4 and becomes 100, while 130 gives 2.6 and becomes
  // 150. A request of 20 rounds to zero steps and is raised to one, 50.
  const double n = std::trunc(q > 0.0 ? q + 0.5 : q - 0.5);
  e_s1::print = std::max(n, 1.0) * e_s1::delt;
}

// Clears a per-subsystem option for every subsystem on NO.
void clear_option(const std::string& key, const std::string& value, Array<bool, 1>& option,
                  const char* note, bool say) {
  // YES does not switch an option back on, so a NO on an earlier line stands.
  if (option_of(key, korva_firstwrd(value)) != Option::no) return;
  if (say) write_free(std::cout, note);
  for (int ss = 1; ss <= subsystems(); ++ss) option(ss) = false;
}

// Sets a switch on YES; NO leaves it.
void set_switch(const std::string& key, const std::string& value, bool& flag) {
  if (option_of(key, korva_firstwrd(value)) == Option::yes) flag = true;
}

// Keys are matched exactly, in capitals. A key that appears twice is applied twice, in order.
void parameter_line(const std::string& line) {
  const std::string key = korva_firstwrd(line);
  const std::string value = korva_rhs72str(line);
  if (key == "TITLE") {
    if (kv::trim(value).empty()) {
      assorc::title = "***Blank_Title***";
    } else if (kv::listread::read_values(value, &assorc::title) != kv::listread::Status::ok) {
      bad_line();
    }
  } else if (key == "VERSION") {
    // The number is parsed and then dropped, but text that is not a number still ends the run.
    double version = 0.0;
    read_number(value, version);
  } else if (key == "TIME_STEP") {
    // The sign is tested only when a number was given; a blank value keeps the step already set.
    if (read_number(value, e_s1::delt) && e_s1::delt <= 0.0)
      fail("ERROR: Undefined, Zero or Negative time-step");
  } else if (key == "PRINT_STEP") {
    print_step(value);
  } else if (key == "FINISH_TIME") {
    if (read_number(value, e_s1::fintim) && e_s1::fintim <= 0.0)
      fail("ERROR: Undefined, Zero or Negative finish time");
  } else if (key == "START_TIME") {
    // Held in a local variable only: a negative start time brings a warning and no start time is
    // stored.
    double start = 0.0;
    if (read_number(value, start) && start < 0.0) korva_warn(0, 0, 1, "WARNING!: Negative start time");
  } else if (key == "SNAP_TIME") {
    if (read_number(value, e_s1::time) && e_s1::time < 0.0) fail("ERROR!: Negative snap time");
  } else if (key == "SNAP_IIISNP") {
    if (read_number(value, snpdat::iiisnp) && snpdat::iiisnp < 0) fail("ERROR: Negative snap time");
  } else if (key == "SCREEN_PMAX") {
    read_number(value, outppp::pmax);
  } else if (key == "SCREEN_PMIN") {
    read_number(value, outppp::pmin);
  } else if (key == "SOLUTION") {
    solution_method(korva_firstwrd(value));
  } else if (key == "CHATTER_LEVEL") {
    double level = 0.0;
    if (read_number(value, level)) {
      // Zero or a negative level means the default of 0.001, not that the level is zero.
      if (level <= 0.0) level = 0.001;
      for (int ss = 1; ss <= subsystems(); ++ss) int2::glvl(ss) = level;
    }
  } else if (key == "SHORT_CIRCUIT") {
    double r = 0.0;
    // A resistance of 0.001 gives a limit of 1000. At or below 1e-8 the key is ignored, which also
    // keeps zero out of the division.
    if (read_number(value, r) && r > 1e-8)
      for (int ss = 1; ss <= subsystems(); ++ss) ideal::gonmax(ss) = 1.0 / r;
  } else if (key == "INTERPOLATE") {
    clear_option(key, value, options::interpss, "Disabling network interpolation.", ctrl::firstrun);
  } else if (key == "REMOVE_CHATTER") {
    clear_option(key, value, options::rmchatter, "Disabling chatter removal.", ctrl::firstrun);
  } else if (key == "DETECT_CHATTER") {
    clear_option(key, value, options::dtchatter, "Disabling chatter detection.", ctrl::mmm == 1);
  } else if (key == "PRINT_DIMENSIONS") {
    set_switch(key, value, options::prndim);
  } else if (key == "USE_SUBSYSDIM") {
    // Lowered first because korva_initialz does not reset this flag. Unlike the other switches, NO
    // or an unknown word therefore turns it off.
    ndde::use_subsysdim = false;
    set_switch(key, value, ndde::use_subsysdim);
  } else if (key == "PRINT_PARAMETERS") {
    set_switch(key, value, options::prnparm);
  } else if (key == "ECHO_DATA") {
    set_switch(key, value, options::echo);
  } else if (key == "EXTRAPOLATE") {
    clear_option(key, value, options::xterpsrc, "Disabling source extrapolation.", ctrl::mmm == 1);
  } else {
    // An unknown key is only warned about, so a file with additional keys can still be read.
    korva_warn(0, 0, 1, "RDPARM: Unresolved parameter in Map/Snap file");
    write_free(std::cout, "WARNING: RDPARM: Unresolved parameter: ", key);
    write_free(std::cout, "in data file: ", kv::pad(fnames::filename, 34));
    write_free(std::cout, "... continuing reading data");
  }
}

}  // namespace

void korva_rdparm() {
  // The caller must already have read up to the section word; this routine does not search for it.
  if (fnames::section != "PARAMETERS:") {
    write_free(std::cout, "Expecting section PARAMETERS: in map/snap file.");
    write_free(std::cout, "Instead found section: ", fnames::section);
    korva_quit(kName, 2);
  }
  for (;;) {
    rdcmnt();
    // The word that ended the section stays in fnames::section for whoever reads on.
    if (fnames::section != "PARAMETERS:") break;
    // No data line is waiting when the section word itself was just read, so there is nothing to
    // parse yet.
    if (!rdcmnt_data_waiting()) continue;
    std::string line;
    switch (read_data_record(line)) {
      case RecordRead::ok:
        break;
      case RecordRead::end_of_file:
        fail("Unexpected End_Of_File");
      case RecordRead::error:
        bad_line();
    }
    parameter_line(line);
  }

  // Written before the adjustments below, so the listing shows the values as they were read.
  if (options::prnparm) korva_writeparm(korio::iout);
  if (e_s1::delt <= 0.0) {
    write_free(std::cout, "WARNING: Using default time step of 50 usec.");
    e_s1::delt = 5.0e-5;
  }
  // The order matters, since each check relies on the one before. With a step of 5e-5 and the
  // other two at 0, the print step is raised to 5e-5 and then the finish time follows it, giving
  // step <= print <= finish.
  if (e_s1::delt > e_s1::print) {
    e_s1::print = e_s1::delt;
    korva_warn(0, 0, 1, "Print time has been adjusted to DELT");
    write_free(std::cout, "WARNING: Print time has been adjusted to ", e_s1::delt);
  }
  if (e_s1::print > e_s1::fintim) {
    e_s1::fintim = e_s1::print;
    korva_warn(0, 0, 1, "Finish time has been adjusted to PrintTime");
    write_free(std::cout, "WARNING: Finish time has been adjusted to ", e_s1::print);
  }
}
