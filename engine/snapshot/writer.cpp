// Snapshot writing: the file as a whole, its name, and what happens when a
// write fails. A snapshot is written under a temporary name in the target's
// folder and renamed over the target only once it is complete and closed, so
// a failed snapshot never destroys an earlier one.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/dimensions.h"
#include "caseinput/units.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "snapshot/schema.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_io.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_warn.h"
#include "state/fnames.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/korio.h"
#include "state/ndde.h"
#include "state/options.h"
#include "state/outppp.h"
#include "state/snpdat.h"
#include "state/versin.h"

using kv::fmt::write_free;
using kv::fmt::write_record;

namespace kv::snap {
namespace {

const char* const kSnapFailure = "Error occurred while writing snap file";
const char* const kSnapRoutine = "WRITESNP";

// Forwards to the file; with a limit, accepts that many bytes and then fails
// every write and every flush.
class LimitBuf final : public std::streambuf {
 public:
  LimitBuf(std::streambuf* target, long long limit) : target_(target), limit_(limit) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize take = n;
    if (limit_ >= 0) take = std::min<std::streamsize>(n, limit_ - written_);
    const std::streamsize put = take > 0 ? target_->sputn(s, take) : 0;
    written_ += put;
    return put;
  }
  int sync() override {
    if (limit_ >= 0 && written_ >= limit_) return -1;
    return target_->pubsync();
  }

 private:
  std::streambuf* target_;
  long long limit_;
  long long written_ = 0;
};

struct OpenSnapshot {
  int unit = 0;
  std::string target, temp;
  std::ofstream file;
  std::unique_ptr<LimitBuf> buf;
  std::unique_ptr<std::ostream> out;
};

// The snapshot being written; null between snapshots.
std::unique_ptr<OpenSnapshot>& open_snapshot() {
  static std::unique_ptr<OpenSnapshot> open;
  return open;
}

long long& write_limit() {
  static long long limit = -1;
  return limit;
}

// Closes and removes the temporary file of a snapshot that will not be
// completed, and gives its unit back.
void abandon() {
  auto& open = open_snapshot();
  if (!open) return;
  open->out.reset();
  open->file.close();
  std::remove(open->temp.c_str());
  if (fnames::iunit == open->unit) korva_closefile();
  open.reset();
}

// Text up to `width` characters, blank-padded, and the whole text when longer.
std::string name_field(const std::string& s, std::size_t width) {
  return s.size() < width ? kv::pad(s, width) : s;
}

struct SnapName {
  std::string folder;  // with its trailing '/', or empty
  std::string base;    // at most 28 characters
};

// The base of a snapshot name: in its last path component, the text before
// the first blank or point, at most 28 characters.
SnapName split_name(const std::string& given) {
  const std::string name = kv::rtrim(given);
  SnapName n;
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) n.folder = name.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  std::size_t k = last.find_first_of(" .");
  if (k == std::string::npos || k > 28) k = std::min<std::size_t>(last.size(), 28);
  n.base = last.substr(0, k);
  return n;
}

std::string numbered(const SnapName& n, int number) {
  const std::string nn = std::string(number < 10 ? "0" : "").append(std::to_string(number));
  return n.folder + n.base + "_" + nn + ".snp";
}

void report_line(const char* lead, const std::string& name) {
  std::ostream* out = unit_stream(korio::iout);
  if (out == nullptr) return;
  write_record(*out, std::string("( /'") + lead + "',A20)", kv::pad(name, 20));
}

// Opens the temporary file of snapshot `target` on the next unit.
void open_for_write(const std::string& target) {
  fnames::filename = name_field(target, 72);
  auto snap = std::make_unique<OpenSnapshot>();
  snap->target = target;
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? target : target.substr(slash + 1);
  bool created = false;
  for (int k = 0; k < 100 && !created; ++k) {
    snap->temp = folder + "." + file + "." + std::to_string(::getpid()) + "-" +
                 std::to_string(k) + ".tmp";
    const int fd = ::open(snap->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      created = true;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (created) snap->file.open(snap->temp, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!created || !snap->file.is_open()) {
    if (created) std::remove(snap->temp.c_str());
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "KORVA: Error while opening file: " + kv::rtrim(target));
    korva_quit("OPENFILE1", 0);
  }
  snap->buf = std::make_unique<LimitBuf>(snap->file.rdbuf(), write_limit());
  snap->out = std::make_unique<std::ostream>(snap->buf.get());
  snap->unit = ++fnames::iunit;
  open_snapshot() = std::move(snap);
}

// Flushes, closes and renames the snapshot over its target; false on any
// failure (the temporary file is then still there).
bool complete() {
  OpenSnapshot& s = *open_snapshot();
  s.out->flush();
  if (!*s.out) return false;
  s.file.close();
  if (s.file.fail()) return false;
  return std::rename(s.temp.c_str(), s.target.c_str()) == 0;
}

void check(std::ostream& out, const char* text, const char* routine) {
  if (!out) write_failed(text, routine);
}

}  // namespace

std::ostream* unit_stream(int unit) {
  const auto& open = open_snapshot();
  if (open && unit == open->unit) return open->out.get();
  return kv::units().writer(unit);
}

void write_failed(const std::string& text, const std::string& routine, const std::string& detail) {
  if (detail.empty()) {
    korva_message(0, 0, 2, 1, text);
  } else {
    korva_message(0, 0, 2, 2, text);
    korva_message(0, 0, 2, -1, detail);
  }
  abandon();
  korva_quit(routine, 0);
}

void abandon_snapshot() { abandon(); }

void set_write_limit(long long bytes) { write_limit() = bytes < 0 ? -1 : bytes; }

}  // namespace kv::snap

using kv::snap::unit_stream;
using kv::snap::write_failed;


namespace {

const char* const kParmFailure = "Error occurred while writing parameters to file";

std::string yes_no(bool on) { return on ? "'YES'" : "'NO'"; }

// The title inside quotes, a quote doubled, within `width` characters.
std::string quoted_title(std::size_t width) {
  const std::string title = kv::rtrim(assorc::title);
  std::string q;
  for (char c : title) {
    const std::string piece = c == '\'' ? "''" : std::string(1, c);
    if (q.size() + piece.size() > width) break;
    q += piece;
  }
  return kv::pad(q, width);
}

}  // namespace

void korva_writeline(int unit) {
  std::ostream* out = unit_stream(unit);
  if (out != nullptr) *out << '!' << std::string(55, '=') << '\n';
  if (out != nullptr && *out) return;
  write_free(std::cout, "Error occurred while writing to UNIT=", unit);
  kv::snap::abandon_snapshot();
  korva_quit("WRITELINE", 0);
}

void korva_writeparm(int unit) {
  std::ostream* po = unit_stream(unit);
  if (po == nullptr) write_failed(kParmFailure, "WRITEPARM");
  std::ostream& out = *po;
  auto ok = [&] {
    if (!out) write_failed(kParmFailure, "WRITEPARM");
  };
  auto real_line = [&](const char* key, double v) {
    // The real record's field: 17 digits, so that the restart takes the
    // same step, time and settings.
    write_record(out, "(A,G25.17E3)", key, kv::fmt::signed_real(v));
    ok();
  };
  out << '\n';
  ok();
  write_free(out, "PARAMETERS:");
  ok();
  write_free(out, " TITLE          = ", "'", quoted_title(50), "'");
  ok();
  real_line(" VERSION        = ", versin::version);
  real_line(" TIME_STEP      = ", e_s1::delt);
  real_line(" PRINT_STEP     = ", e_s1::print);
  real_line(" SNAP_TIME      = ", e_s1::time);
  // The key right-justified in 19 characters.
  write_record(out, "(A19,I12)", "  SNAP_IIISNP    = ", snpdat::rtsnap ? ctrl::iii - 1 : ctrl::iii);
  ok();
  real_line(" SCREEN_PMAX    = ", outppp::pmax);
  real_line(" SCREEN_PMIN    = ", outppp::pmin);
  if (int2::nmat >= 1) {
    real_line(" CHATTER_LEVEL  = ", int2::glvl(1));
    const double gon = ideal::gonmax(1);
    real_line(" SHORT_CIRCUIT  = ", gon > 1e-10 ? 1.0 / gon : 1e-5);
    write_free(out, " SOLUTION       = ",
               options::rootmatch(1) != 0 ? "'ROOTMATCHING_1'" : "'TRAPEZOIDAL'");
    ok();
    write_free(out, " DETECT_CHATTER = ", yes_no(options::dtchatter(1)));
    ok();
    write_free(out, " REMOVE_CHATTER = ", yes_no(options::rmchatter(1)));
    ok();
    write_free(out, " INTERPOLATE    = ", yes_no(options::interpss(1)));
    ok();
    write_free(out, " EXTRAPOLATE    = ", yes_no(options::xterpsrc(1)));
    ok();
  }
  write_free(out, " USE_SUBSYSDIM   = ", yes_no(ndde::use_subsysdim));
  ok();
  write_free(out, "END:");
  ok();
  out << '\n';
  ok();
}

namespace {

void schema_block(int unit, const char* section, const char* text, const char* routine) {
  std::ostream* out = unit_stream(unit);
  if (out == nullptr) write_failed(text, routine);
  kv::snap::write_section(kv::snap::snapshot_schema(), section, *out);
}

}  // namespace

void korva_writesubsysdim(int unit) {
  schema_block(unit, "subsysdim", "Error occurred while writing subsystem parameters to file",
               "WRITESSYSDIM");
}

void korva_writestors() {
  schema_block(fnames::iunit, "stores", "Error occurred while writing STORs to file",
               "WRITESTORS");
}

void korva_writemap() {
  schema_block(fnames::iunit, "map", "Error occurred while writing Node Map to file", "WRITEMAP");
}

void korva_writesnap() {
  using kv::snap::kSnapFailure;
  using kv::snap::kSnapRoutine;
  if (snpdat::rtsnap && assorc::input == "DATA" && ctrl::iii <= 0) {
    // Nothing has been computed yet that a restart could continue from.
    korva_message(0, 0, 1, 1, "Snapshot request ignored: no time step completed yet");
    return;
  }
  korva_snapfile(3);
  const int unit = fnames::iunit;
  std::ostream& out = *unit_stream(unit);
  auto ok = [&] { kv::snap::check(out, kSnapFailure, kSnapRoutine); };

  out << "! KORVA SNAP-SHOT - Version, Time, Delt\n";
  ok();
  write_record(out, kv::snap::form_format(kv::snap::Form::header_reals),
               kv::fmt::signed_real(versin::version), kv::fmt::signed_real(e_s1::time),
               kv::fmt::signed_real(e_s1::delt));
  ok();
  out << "! " << kv::pad(assorc::title, 60) << '\n';
  ok();
  korva_writeline(unit);
  // The restart takes the number of travelling-wave lines from the used
  // value of TLINES, as the line pre-scan leaves it; a map may declare room
  // for more, or give TLINES for lines of other models.
  ndde::e_ndim[6] = e_s7::line;
  korva_writedim(out);
  ok();
  korva_writeparm(unit);
  korva_writesubsysdim(unit);
  korva_writestors();
  korva_writemap();
  const kv::snap::Schema& schema = kv::snap::snapshot_schema();
  kv::snap::write_section(schema, "mapupdate", out);
  // The stored values are in this build's meaning once a step has run; a
  // restarted run asked for a snapshot before its first step still holds
  // those of the file it started from.
  const int last_step = snpdat::rtsnap ? ctrl::iii - 1 : ctrl::iii;
  if (kv::rtrim(assorc::input) == "DATA" || last_step != snpdat::iiisnp)
    snpdat::layout = snpdat::layout_now;
  kv::snap::write_section(schema, "layout", out);
  if (int2::nmat != 0) {
    kv::snap::write_section(schema, "network", out);
    kv::snap::write_section(schema, "models", out);
  }
  korva_writeline(unit);
  write_free(out, "! End of Snap-shot");
  ok();
  if (!kv::snap::complete()) write_failed(kSnapFailure, kSnapRoutine);
  kv::snap::open_snapshot().reset();
  korva_closefile();

  // At least one step on, so that a short interval cannot stop the series.
  if (!snpdat::rtsnap) snpdat::tsnap += std::max(snpdat::snpinc, e_s1::delt);
  if (std::ostream* con = unit_stream(korio::iout))
    write_record(*con, "('Snapshot: Time: ',G15.8,'  File: ', A34)", e_s1::time,
                 kv::pad(fnames::filename, 34));
}

std::string snapshot_base_name(const std::string& name) { return kv::snap::split_name(name).base; }

void korva_snapfile(int mode) {
  using namespace kv::snap;
  e_warn::comp_id1 = e_warn::comp_id2 = 0;
  if (mode == 0 && snpdat::icntsp == 0 && snpdat::icntsprt == 0) return;
  const bool requested = mode == 3 && snpdat::rtsnap;
  const std::string given = mode == 1 ? fnames::inam : requested ? fnames::rtsnam : fnames::snam;

  if (mode == 1) {
    std::string name = kv::pad(given, 34);
    if (name.substr(0, 11) != "input_snap ") {
      const SnapName n = split_name(given);
      name = n.folder + n.base + ".snp";
    }
    fnames::filename = name_field(name, 72);
    korva_openfile1(1);
    return;
  }

  const SnapName n = split_name(given);
  int& counter = requested ? snpdat::icntsprt : snpdat::icntsp;
  if (!snpdat::newsnp) {
    const std::string name = n.folder + n.base + ".snp";
    if (mode == 0) {
      if (snpdat::icntsp > 0) report_line("           Snapshot: ", name);
      if (snpdat::icntsprt > 0) report_line("    Manual snapshot: ", fnames::rtsnam);
      return;
    }
    ++counter;
    open_for_write(name);
    return;
  }

  snpdat::nmaxsnp = 10;
  if (mode == 3) {
    const int c = counter;
    if (c > 0 && c % snpdat::nmaxsnp == 0) {
      write_free(std::cout, "Maximum # of incremental snapshot files reached.");
      write_free(std::cout, "Snapshot file names will be recycled.");
    }
    ++counter;
    open_for_write(numbered(n, c % snpdat::nmaxsnp + 1));
    return;
  }
  // The timed files the run left, oldest first.
  int j = snpdat::icntsp > snpdat::nmaxsnp ? snpdat::icntsp % snpdat::nmaxsnp : 0;
  for (int listed = 0; listed < snpdat::nmaxsnp && listed < snpdat::icntsp; ++listed) {
    report_line("           Snapshot: ", numbered(n, j + 1));
    j = (j + 1) % snpdat::nmaxsnp;
  }
  if (snpdat::icntsprt > 0) {
    if (std::ostream* con = unit_stream(korio::iout))
      write_record(*con, "( /' Manual snapshot(s): Taken')");
  }
}
