// engine/lines/line_records.h: the records of a line entry and of its
// line-constants file, model by model, for the line reader and its dimension
// pre-scan alike. A routine reads an entry by walking it with a handler of
// its own: the walk reads each record as its form says and hands the values
// over as soon as the record is read; the handler checks, stores or counts
// them, and may end the walk early. Which records an entry holds, in which
// order and with which fields, is written here only.
#pragma once

#include <complex>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/listread.h"

namespace kv::lines {

using cplx = std::complex<double>;

// Conductor and group counts beyond this are no line of a case: the pre-scan
// refuses them before they size a record or a loop.
inline constexpr int kMaxConductors = 10000;

// How a reading routine ends on a record it cannot take; each routine has
// its own messages.
class ReadFailure {
 public:
  // The entry or its file ends before its records do (numbered message 4).
  [[noreturn]] virtual void cut_short() = 0;
  // A record that cannot be read as its form says (numbered message 37).
  [[noreturn]] virtual void invalid() = 0;

 protected:
  ~ReadFailure() = default;
};

// Whether a record begins with one of the written forms of a keyword.
bool starts_any(const std::string& line, std::initializer_list<const char*> forms);

// Model code named by a model line: 0 Bergeron, 1 FRE-DEP, 2 FRE-PHASE,
// 3 MFDTD.
int model_of(const std::string& model_line);

// The records of one entry as they are read: from its section of the page
// data file, and from its line-constants file once that is open. Every
// record read becomes the last data line (fnames::dumlin).
class EntryInput {
 public:
  EntryInput(std::string section, ReadFailure& fail) : section_(std::move(section)), fail_(fail) {}

  bool new_form = false;
  bool noint = false, inflength = false;  // the option lines

  // The entry's first line; it begins a new-form entry when it says so.
  std::string first_line();
  // Over comment lines to the entry's next record. In the page data file a
  // section word there cuts the entry short; in the line-constants file so
  // does its end.
  void peek();
  // One text record of 200 characters.
  std::string text();
  // The record just read is read again.
  void step_back();
  // One list-directed record into the targets (it may run on over several
  // lines; "/" ends it early).
  void values(std::span<const kv::listread::Target> targets);
  // The same; false when a value cannot be read as its target's kind.
  bool try_values(std::span<const kv::listread::Target> targets);
  template <class... T>
  void record(T*... targets) {
    const kv::listread::Target t[] = {kv::listread::Target(targets)...};
    values(t);
  }
  // A record that holds one value: its first value, the rest dropped.
  template <class T>
  T single() {
    T v{};
    record(&v);
    return v;
  }
  // Option lines, up to the first other line, which is read again. Comment
  // lines before them are skipped unless the next record is a title.
  void read_options(bool skip_comments);
  // Opens the line-constants file (its name's first 72 characters) and
  // returns its first significant line, the model line.
  std::string open_file(const std::string& file);
  // Back to the page data file, when a line-constants file is open.
  void close_file();

 private:
  std::string section_;
  ReadFailure& fail_;
  bool file_open_ = false;
  std::string page_file_;  // fnames::filename while the line-constants file is open
};

// ------------------------------------------------------------- entry

// Record 3 or 4 of a new-form entry: one end of the line.
struct LineEnd {
  int ss = 0;
  std::vector<int> nodes;        // page-local, one per conductor
  int ranges[4] = {1, 0, 1, 0};  // send first, send count, receive first, receive count
  std::string text;              // the record's first line
};

// Records 2 to 6 of a new-form entry.
struct EntryHeader {
  int ncond = 0, flag = 0;  // conductors; LNK role (0 line, 1 server end, 2 client end)
  std::string counts_text;  // record 2's first line
  LineEnd k, m;             // an LNK end's m end is its k end with the default ranges
  bool named_input = false, named_file = false;
  std::string input_name;  // TLINE-INPUT-DATA: columns 19-200
  std::string file;        // TLINE-OUTPUT-DATA: columns 19-200, the line-constants file
};

class HeaderHandler {
 public:
  // After record 2, before the ends are read (their node count is NCOND):
  // a count the routine cannot take ends the run here.
  virtual void counts(const EntryHeader& h) = 0;
  // An end record with a value that is no integer; false ends the walk
  // there.
  virtual bool end_unreadable() = 0;

 protected:
  ~HeaderHandler() = default;
};

// False when the handler ended the walk.
bool read_entry_header(EntryInput& in, HeaderHandler& handler, EntryHeader& h);

// ------------------------------------------------- model 0: Bergeron

// The header: the first line of the file, or the entry line of the old form.
struct BergeronHeader {
  int ncond = 0;
  int kss = 0, mss = 0;  // old form only: page-relative subsystems
  double flow = 0.0, fhigh = -1.0;
  double length = std::numeric_limits<double>::quiet_NaN();  // no default: NaN until given
  double tau1 = 0.0, tau2 = 0.0;
};

// The record of one mode.
struct BergeronMode {
  int k = 0, m = 0;  // old form: the conductor's page-local end nodes
  double tau = 0.0;  // travel time, ms
  double zc = 0.0;
  double rk = 0.0, rm = 0.0;  // resistances per unit length, k end and m end
  std::vector<double> t;      // row g of the transformation matrix
};

class BergeronHandler {
 public:
  // False ends the walk.
  virtual bool header(const BergeronHeader& h) = 0;
  virtual void options_read() {}
  virtual void mode(int g, const BergeronMode& m) = 0;

 protected:
  ~BergeronHandler() = default;
};

// From the model line (just read) to the last mode record.
void read_bergeron(EntryInput& in, BergeronHandler& handler);

// -------------------------------------------------- model 1: FRE-DEP

struct FreDepHeader {
  std::string keyword;
  int ncond = 0;
  int kss = 0, mss = 0;  // old form only
};

// The first record of a mode.
struct TravelRecord {
  int k = 0, m = 0;  // old form: end nodes
  double tau = 0.0;  // ms
};

// One rational fit. New form: poles and residues, complex; old form: real
// zeros and poles of the factored form.
struct Fit {
  int zeros = 0, poles = 0;  // counts, a negative one as 0
  double k = 0.0;            // constant term (new form) or gain (old form)
  int keep = 0;              // how many values of each list are kept (the rest are read and dropped)
  std::vector<double> z;     // old form
  std::vector<cplx> p, r;    // poles (real in the old form); residues (new form)
};

// The fits of a mode, in their order: surge impedance, attenuation, then
// T(g, 1) .. T(g, NCOND).
enum FitIndex { kSurgeFit = 0, kAttenuationFit = 1, kFirstTransformFit = 2 };

class FreDepHandler {
 public:
  virtual bool header(const FreDepHeader& h) = 0;
  virtual void options_read() {}
  virtual void mode(int g, const TravelRecord& r) = 0;
  // After a fit's counts: the handler may lower the pole count, and says
  // how many values it keeps.
  virtual void fit_counts(Fit& f) = 0;
  // Old form, once the zeros are read.
  virtual void fit_zeros(Fit&) {}
  // New form, once the poles are read.
  virtual void fit_poles(const Fit&) {}
  virtual void fit(int g, int index, Fit& f) = 0;

 protected:
  ~FreDepHandler() = default;
};

void read_fre_dep(EntryInput& in, FreDepHandler& handler);

// ------------------------------------------------ model 2: FRE-PHASE

class PhaseHandler {
 public:
  virtual void options_read() {}
  // The file's conductor count; false ends the walk.
  virtual bool conductors(int n) = 0;
  // Pole counts (of Yc column j, of delay group g): the handler refuses or
  // settles a count and returns the number of poles to read.
  virtual int yc_poles(int j, int count) = 0;
  virtual void yc_pole(int, int, cplx) {}
  virtual void yc_residue(int, int, int, cplx) {}
  virtual void yc_constant(int, int, double) {}
  virtual void yc_read() {}
  virtual int groups(int count) = 0;
  virtual void group_delay(int g, double tau) = 0;  // seconds
  virtual int group_poles(int g, int count) = 0;
  virtual void group_pole(int, int, cplx) {}
  // Before the residues of propagation term (i, m) of group g.
  virtual void term(int, int, int) {}
  virtual void term_residue(int, int, int, int, cplx) {}

 protected:
  ~PhaseHandler() = default;
};

// From the options to the last propagation residue; false when the handler
// ended the walk.
bool read_phase(EntryInput& in, PhaseHandler& handler);

// ---------------------------------------------------- model 3: MFDTD

// What the model line gives: NCOND in columns 7-8, the pole count in
// columns 10-11.
struct MfdtdLine {
  kv::listread::Status ncond_read = kv::listread::Status::error;
  int ncond = 0;
  int poles = 0;
};

// The four per-unit-length matrices, in the file's order.
enum MfdtdMatrix { kR = 0, kL = 1, kG = 2, kC = 3 };

class MfdtdHandler {
 public:
  virtual void model_line(const MfdtdLine& line) = 0;
  virtual bool options_read() = 0;  // false ends the walk
  virtual void propagation(double v, double length) = 0;
  virtual void matrix(int, int, int, double) {}  // (which, i, j), upper triangle
  virtual bool poles(int count) = 0;             // false ends the walk
  virtual void pole(int, cplx) {}
  virtual void residue(int, int, int, cplx) {}  // (pole, i, j), upper triangle

 protected:
  ~MfdtdHandler() = default;
};

bool read_mfdtd(EntryInput& in, const std::string& model_line, MfdtdHandler& handler);

}  // namespace kv::lines
