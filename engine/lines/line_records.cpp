/*
 * Walks the records of a line entry and hands their values to a handler supplied by the caller.
 * EntryInput does the reading from fnames::iunit: text() takes whole records, values() takes
 * list-directed ones through UnitLines, and both leave the line just read in fnames::dumlin. The
 * walks for models 0 and 1 also depend on new_form, which first_line() sets and which picks their
 * field layout, so first_line() must come before them. Records of a line-constants file are read
 * between open_file() and close_file().
 */
#include "lines/line_records.h"

#include <algorithm>

#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "state/fnames.h"

namespace lr = kv::listread;

namespace kv::lines {

bool starts_any(const std::string& line, std::initializer_list<const char*> forms) {
  for (const char* f : forms)
    if (line.starts_with(f)) return true;
  return false;
}

// Only the listed spellings count, and only from column 1: "Fre-dep" matches none of them and
// gives 0, like any line without a keyword.
int model_of(const std::string& model_line) {
  if (starts_any(model_line, {"FRE-DEP", "Fre-Dep", "fre-dep"})) return 1;
  if (starts_any(model_line, {"FRE-PHASE", "Fre-Phase", "fre-phase"})) return 2;
  if (starts_any(model_line, {"MFDTD", "mfdtd"})) return 3;
  return 0;
}

namespace {

// Records of the top unit as a list-directed source; every line read
// becomes the last data line.
class UnitLines final : public lr::RecordSource {
 public:
  bool next_record(std::string& line) override {
    std::string rec;
    switch (kv::units().read(fnames::iunit, rec)) {
      case kv::Units::Read::ok:
        fnames::dumlin = kv::pad(rec, 72);
        line = rec;
        return true;
      case kv::Units::Read::end_of_file:
        return false;
      case kv::Units::Read::error:
        // The list reader sees the same false for an end of file and for a failed read; this flag
        // lets try_values() tell them apart.
        failed = true;
        return false;
    }
    return false;
  }
  bool failed = false;
};

}  // namespace

// ------------------------------------------------------------- input

std::string EntryInput::first_line() {
  // Read without peek(), so comment lines are not stepped over here. new_form is set anew on every
  // call and does not carry over from an earlier entry.
  std::string line = text();
  new_form = line.starts_with("TELMA Line Constants");
  return line;
}

void EntryInput::peek() {
  if (!file_open_) {
    rdcmnt();
    if (fnames::section != section_ || !rdcmnt_data_waiting()) fail_.cut_short();
    return;
  }
  for (;;) {
    const std::string rec = text();
    const std::string w = korva_firstwrd(rec);
    // A C in column 1 makes a comment whatever follows it, so "CABLE 1" is skipped too. The loop
    // ends at the latest at the end of the file, where text() calls cut_short().
    if (rec.starts_with('C') || rec.starts_with('c') || w.empty() || w[0] == '!' || w[0] == '/')
      continue;
    // The unit goes back but fnames::dumlin keeps the record found, so a caller can look at it
    // before reading it.
    step_back();
    return;
  }
}

std::string EntryInput::text() {
  std::string rec;
  const kv::Units::Read got = kv::units().read(fnames::iunit, rec);
  if (got == kv::Units::Read::end_of_file) fail_.cut_short();
  if (got != kv::Units::Read::ok) fail_.invalid();
  fnames::dumlin = kv::pad(rec, 72);
  // The padding lets callers take fixed columns, such as substr(18), from a short record without
  // running past its end.
  return kv::pad(rec, 200);
}

void EntryInput::step_back() { kv::units().backspace(fnames::iunit); }

void EntryInput::values(std::span<const lr::Target> targets) {
  if (!try_values(targets)) fail_.invalid();
}

bool EntryInput::try_values(std::span<const lr::Target> targets) {
  UnitLines src;
  const lr::Status got = lr::read_list(src, targets);
  // The targets wanted more values than the unit had records for. Neither failure call returns, so
  // false from here always means a value of the wrong kind.
  if (got == lr::Status::end_of_file) {
    if (src.failed) fail_.invalid();  // the unit itself failed
    fail_.cut_short();
  }
  return got == lr::Status::ok;
}

void EntryInput::read_options(bool skip_comments) {
  for (;;) {
    if (skip_comments) peek();
    const std::string line = text();
    if (starts_any(line, {"NOINT", "noint", "NoInt", "Noint"})) {
      noint = true;
    } else if (starts_any(line, {"INFLENGTH", "inflength", "InfLength", "Inflength"})) {
      inflength = true;
    } else {
      step_back();
      return;
    }
  }
}

std::string EntryInput::open_file(const std::string& file) {
  // Only one name is saved, so close_file() must come before a second open_file(); otherwise the
  // page file's name is lost.
  page_file_ = fnames::filename;
  fnames::filename = kv::pad(file, 72);
  korva_openfile1(1);
  // Set before peek(), which would otherwise look for the next record by the page file's rules.
  file_open_ = true;
  peek();
  return text();
}

void EntryInput::close_file() {
  if (!file_open_) return;
  korva_closefile();
  file_open_ = false;
  fnames::filename = page_file_;
}

// ------------------------------------------------------------- entry

bool read_entry_header(EntryInput& in, HeaderHandler& handler, EntryHeader& h) {
  in.peek();
  // Copied before the record is read, since a record that runs on over several lines leaves its
  // last line in fnames::dumlin.
  h.counts_text = fnames::dumlin;
  in.record(&h.ncond, &h.flag);
  handler.counts(h);
  const auto n = static_cast<std::size_t>(std::max(h.ncond, 0));
  auto read_end = [&](LineEnd& end) {
    in.peek();
    end.text = fnames::dumlin;
    end.nodes.assign(n, 0);
    // The targets point into end.nodes, so it gets its size first and must not grow before the
    // read. With NCOND 3 there are 8 targets: the subsystem, 3 nodes and 4 range values.
    std::vector<lr::Target> t{&end.ss};
    for (int& v : end.nodes) t.emplace_back(&v);
    for (int& r : end.ranges) t.emplace_back(&r);
    // If the handler answers true to an unreadable record, the walk goes on with whatever the
    // targets hold by then.
    return in.try_values(t) || handler.end_unreadable();
  };
  if (!read_end(h.k)) return false;
  // An LNK end has no second end record; reading one here would swallow the input name record.
  if (h.flag == 0) {
    if (!read_end(h.m)) return false;
  } else {
    h.m.ss = h.k.ss;
    h.m.nodes = h.k.nodes;
    h.m.text = h.k.text;
  }
  in.peek();
  // Both name records are consumed whether or not their keyword is there; without it the named
  // flag stays false and the name empty.
  const std::string input = in.text();
  if (input.starts_with("TLINE-INPUT-DATA")) {
    h.named_input = true;
    h.input_name = kv::rtrim(input.substr(18));
  }
  in.peek();
  const std::string output = in.text();
  if (output.starts_with("TLINE-OUTPUT-DATA")) {
    h.named_file = true;
    h.file = kv::rtrim(output.substr(18));
  }
  return true;
}

// ---------------------------------------------------------- model 0

void read_bergeron(EntryInput& in, BergeronHandler& handler) {
  in.step_back();  // the model line is the header record
  BergeronHeader h;
  if (in.new_form) {
    // Both layouts have nine fields. They differ in the third and fourth, which hold the
    // subsystems in the old form and are dropped in the new one.
    int ignored[3] = {0, 0, 0};
    in.record(&h.ncond, &ignored[0], &ignored[1], &ignored[2], &h.flow, &h.fhigh, &h.length, &h.tau1,
              &h.tau2);
  } else {
    int ignored = 0;
    in.record(&h.ncond, &ignored, &h.kss, &h.mss, &h.flow, &h.fhigh, &h.length, &h.tau1, &h.tau2);
  }
  if (!handler.header(h)) return;
  in.read_options(true);
  handler.options_read();
  const auto n = static_cast<std::size_t>(std::max(h.ncond, 0));
  for (int g = 1; g <= h.ncond; ++g) {
    in.peek();
    BergeronMode m;
    m.t.assign(n, 0.0);
    // Six fixed values, then row g of the matrix: 9 values for NCOND 3. A new BergeronMode per
    // turn keeps values of the previous mode from showing through a record that ends early.
    std::vector<lr::Target> t{&m.k, &m.m, &m.tau, &m.zc, &m.rk, &m.rm};
    for (double& v : m.t) t.emplace_back(&v);
    in.values(t);
    handler.mode(g, m);
  }
}

// ---------------------------------------------------------- model 1

namespace {

// n REAL values in records of up to 6 each; the first `keep` go into v.
void six_per_record(EntryInput& in, int n, int keep, std::vector<double>& v) {
  // n must not be negative, as the clamp needs an upper bound of at least 0. With n 8 and keep 5,
  // records of 6 and 2 values are read, the first five go into v and the other three all land in
  // dropped.
  v.assign(static_cast<std::size_t>(std::clamp(keep, 0, n)), 0.0);
  double dropped = 0.0;
  for (int done = 0; done < n; done += 6) {
    const int c = std::min(6, n - done);
    std::vector<lr::Target> t;
    for (int k = done; k < done + c; ++k)
      t.emplace_back(k < static_cast<int>(v.size()) ? &v[static_cast<std::size_t>(k)] : &dropped);
    in.values(t);
  }
}

// n complex values in blocks of up to 6: a record of their real parts, then
// one of their imaginary parts.
void complex_blocks(EntryInput& in, int n, int keep, std::vector<cplx>& v) {
  v.assign(static_cast<std::size_t>(std::clamp(keep, 0, n)), cplx{});
  for (int done = 0; done < n; done += 6) {
    const int c = std::min(6, n - done);
    std::vector<double> re, im;
    // Both parts are read whole, and the limit on kept values is applied afterwards, so the
    // position in the file does not depend on keep. For n 8 the records hold 6 real, 6 imaginary,
    // 2 real and 2 imaginary parts.
    six_per_record(in, c, c, re);
    six_per_record(in, c, c, im);
    for (int k = 0; k < c; ++k)
      if (done + k < static_cast<int>(v.size()))
        v[static_cast<std::size_t>(done + k)] = {re[static_cast<std::size_t>(k)], im[static_cast<std::size_t>(k)]};
  }
}

Fit read_fit(EntryInput& in, FreDepHandler& handler) {
  in.peek();
  Fit f;
  if (in.new_form) {
    double ignored = 0.0;
    in.record(&f.poles, &f.k, &ignored);
  } else {
    in.record(&f.zeros, &f.poles, &f.k);
  }
  // Negative counts are cleared before the handler sees them. The handler then sets keep and may
  // lower poles, and the reads below follow its figures, not the file's.
  f.zeros = std::max(f.zeros, 0);
  f.poles = std::max(f.poles, 0);
  handler.fit_counts(f);
  if (in.new_form) {
    complex_blocks(in, f.poles, f.keep, f.p);
    handler.fit_poles(f);
    complex_blocks(in, f.poles, f.keep, f.r);
  } else {
    six_per_record(in, f.zeros, f.keep, f.z);
    handler.fit_zeros(f);
    std::vector<double> poles;
    six_per_record(in, f.poles, f.keep, poles);
    // The real poles become complex ones with a zero imaginary part, so both forms deliver their
    // poles in p.
    f.p.assign(poles.begin(), poles.end());
  }
  return f;
}

}  // namespace

void read_fre_dep(EntryInput& in, FreDepHandler& handler) {
  in.step_back();  // the model line is the header record
  FreDepHeader h;
  if (in.new_form) {
    int ignored[3] = {0, 0, 0};
    in.record(&h.keyword, &h.ncond, &ignored[0], &ignored[1], &ignored[2]);
  } else {
    int ignored = 0;
    in.record(&h.keyword, &h.ncond, &ignored, &h.kss, &h.mss);
  }
  if (!handler.header(h)) return;
  in.read_options(true);
  handler.options_read();
  for (int g = 1; g <= h.ncond; ++g) {
    in.peek();
    TravelRecord r;
    in.record(&r.k, &r.m, &r.tau);
    handler.mode(g, r);
    // NCOND + 2 fits per mode: for NCOND 3 the index runs from 0 to 4, with 2 to 4 being the row
    // of T.
    for (int index = kSurgeFit; index < kFirstTransformFit + h.ncond; ++index) {
      Fit f = read_fit(in, handler);
      handler.fit(g, index, f);
    }
  }
}

// ---------------------------------------------------------- model 2

namespace {

// Read only to move the walk past it; the value is dropped.
void title(EntryInput& in) { (void)in.single<std::string>(); }

// A complex number as two records, the real part first.
cplx pair(EntryInput& in) {
  const double re = in.single<double>();
  const double im = in.single<double>();
  return {re, im};
}

}  // namespace

bool read_phase(EntryInput& in, PhaseHandler& handler) {
  // The first line after the options is a title, never taken for a comment.
  in.read_options(false);
  handler.options_read();
  title(in);
  title(in);
  const int n = in.single<int>();
  if (!handler.conductors(n)) return false;
  title(in);

  // Characteristic admittance: per column its poles, each with its residues
  // for every row; then the constant matrix by columns.
  for (int j = 1; j <= n; ++j) {
    // The handler's answer, not the file's count, sets the number of poles read. Records beyond it
    // are not skipped but taken as what comes next, so a lowered count shifts the rest of the
    // walk. The same holds for groups() and group_poles().
    const int np = handler.yc_poles(j, in.single<int>());
    for (int k = 1; k <= np; ++k) {
      handler.yc_pole(j, k, pair(in));
      for (int i = 1; i <= n; ++i) handler.yc_residue(j, k, i, pair(in));
    }
  }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) handler.yc_constant(i, j, in.single<double>());
  handler.yc_read();

  // Propagation: the delay groups, their delays and poles, then per group
  // and conductor pair the residues of the group's poles.
  title(in);
  title(in);
  const int ng = handler.groups(in.single<int>());
  title(in);
  for (int g = 1; g <= ng; ++g) handler.group_delay(g, in.single<double>());
  title(in);
  // The settled pole counts are kept because the residues come only after the poles of all groups.
  // A negative group count gives an empty list and loops that do nothing.
  std::vector<int> poles(static_cast<std::size_t>(std::max(ng, 0)));
  for (int g = 1; g <= ng; ++g) {
    int& np = poles[static_cast<std::size_t>(g - 1)];
    np = handler.group_poles(g, in.single<int>());
    for (int k = 1; k <= np; ++k) handler.group_pole(g, k, pair(in));
  }
  title(in);
  for (int g = 1; g <= ng; ++g)
    for (int i = 1; i <= n; ++i)
      for (int m = 1; m <= n; ++m) {
        // Called even for a group without poles, so the handler hears of every term.
        handler.term(g, i, m);
        for (int k = 1; k <= poles[static_cast<std::size_t>(g - 1)]; ++k) handler.term_residue(g, i, m, k, pair(in));
      }
  return true;
}

// ---------------------------------------------------------- model 3

bool read_mfdtd(EntryInput& in, const std::string& model_line, MfdtdHandler& handler) {
  // Padding to 11 keeps both substr calls within the string. "MFDTD  3 12" gives NCOND 3 and 12
  // poles. Only the status of the first number is passed on.
  const std::string columns = kv::pad(model_line, 11);
  MfdtdLine line;
  line.ncond_read = lr::read_values(std::string_view(columns).substr(6, 2), &line.ncond);
  lr::read_values(std::string_view(columns).substr(9, 2), &line.poles);
  handler.model_line(line);
  in.read_options(true);
  if (!handler.options_read()) return false;
  in.peek();
  const double v = in.single<double>();
  const double length = in.single<double>();
  handler.propagation(v, length);
  const int n = line.ncond;
  // The matrices are read one value per record, upper triangle by rows: 6 records per matrix for
  // NCOND 3, 24 in all.
  for (int which : {kR, kL, kG, kC})
    for (int i = 1; i <= n; ++i)
      for (int j = i; j <= n; ++j) handler.matrix(which, i, j, in.single<double>());
  // This count drives the loop below; the one from the model line only goes to the handler.
  const int np = in.single<int>();
  if (!handler.poles(np)) return false;
  for (int p = 1; p <= np; ++p) {
    // Here a complex number is one list value, unlike the two records that pair() reads.
    handler.pole(p, in.single<cplx>());
    for (int i = 1; i <= n; ++i)
      for (int j = i; j <= n; ++j) handler.residue(p, i, j, in.single<cplx>());
  }
  return true;
}

}  // namespace kv::lines
