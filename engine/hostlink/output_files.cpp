// engine/hostlink/output_files.cpp: output channel files, console screen plot
// and progress line.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "hostlink/messages.h"
#include "hostlink/output_files.h"
#include "runctl/quit.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/e_warn.h"
#include "state/fnames.h"
#include "state/outppp.h"
#include "state/snpdat.h"

namespace {

constexpr int kMaxFiles = 999;
constexpr int kPerFile = 10;
constexpr double kTiny = 1e-99;
constexpr double kHuge = 9.9999999999999e98;
constexpr const char* kRecordFormat = "(G23.14,10(1X,G23.14))";

// The data files of the open set; file k is element k - 1, on unit
// fnames::iunitout + k.
struct DataFile {
  std::string name;
  bool failed = false;  // a write failed: reported, no more output to it
};
std::vector<DataFile> open_set;
// Files whose output is incomplete, so that the finish report never lists
// them as written.
std::set<std::string> incomplete;
kv::fmt::Items record;  // reused for every record

long nint(double x) { return std::lround(x); }

int channel_count() { return ctrl::lastrun ? outppp::jplt : outppp::mplt; }

int file_count(int n) { return std::min((n - 1) / kPerFile + 1, kMaxFiles); }

[[noreturn]] void channel_fault(const std::string& what) {
  korva_message(0, 0, 2, 1, what);
  korva_quit("OUTPUTFILE", 0);
}

// The channel arrays must hold every channel the run names.
void check_channels(int n) {
  const int room = std::min(e_s4::pgb.extent(1), outppp::pgbname.extent(1));
  if (outppp::jplt > e_s4::pgb.extent(1) || n > room)
    channel_fault("Output channels: " + std::to_string(std::max(outppp::jplt, n)) +
                  ", room for " + std::to_string(room));
  if (ctrl::lastrun) return;
  if (n > outppp::mpgbi.extent(1))
    channel_fault("Output channels selected: " + std::to_string(n) + ", room for " +
                  std::to_string(outppp::mpgbi.extent(1)));
  for (int i = 1; i <= n; ++i) {
    const int j = outppp::mpgbi(i);
    if (j < 1 || j > room)
      channel_fault("Selected output channel " + std::to_string(i) + " is channel " +
                    std::to_string(j) + ", outside 1.." + std::to_string(room));
  }
}

// The output name up to its first blank and up to its first point after
// the last "/" (folders keep their points); the run number when every run
// keeps its own files.
std::string base_name() {
  const std::string onam = kv::pad(fnames::onam, 34);
  const std::size_t blank = onam.find(' ');
  std::string base = onam.substr(0, blank);
  const std::size_t slash = base.rfind('/');
  const std::size_t point = base.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (point != std::string::npos)
    base.resize(point);
  else if (blank == std::string::npos)
    base.resize(33);
  if (ctrl::nrun > 1 && outppp::mplt > 0) base += "_r" + kv::fmt::format_record("(I5.5)", ctrl::mmm);
  return base;
}

std::string data_file_name(const std::string& base, int k) {
  return base + "_" + kv::fmt::format_record(k <= 99 ? "(I2.2)" : "(I3)", k) + ".out";
}

// A write to an output file failed: said once, with the name; the run goes
// on without that file.
void write_failed(const std::string& name) {
  korva_message(0, 0, 2, 1, "Error occurred while writing output file " + name);
  incomplete.insert(name);
}

void fail_data_file(int k) {
  DataFile& f = open_set[k - 1];
  if (f.failed) return;
  f.failed = true;
  write_failed(f.name);
  kv::units().close(fnames::iunitout + k);
}

void write_channel_list(std::ostream& out, int n) {
  for (int i = 1; i <= n && out; ++i) {
    std::string text;
    if (ctrl::lastrun) {
      text = outppp::pgbname(i);
    } else {
      const std::string own = kv::pad(outppp::pgbname(i), 200);
      const std::string sel = kv::pad(outppp::pgbname(outppp::mpgbi(i)), 200);
      text = own.substr(0, 15) + sel.substr(15);
    }
    kv::fmt::write_record(out, "(A)", kv::rtrim(text));
  }
}

void open_set_files(int n, int files) {
  if (fnames::iunitout != 0) {
    korva_message(0, 0, 2, 1, "Multiple attempts to open output files");
    korva_quit("OUTPUTFILE", 0);
  }
  fnames::iunitout = fnames::iunit;
  const std::string base = base_name();

  const std::string list = base + ".inf";
  incomplete.erase(list);  // written anew from here
  fnames::filename = kv::pad(list, 72);
  korva_openfile1(0);
  if (std::ostream* out = kv::units().writer(fnames::iunit)) {
    write_channel_list(*out, n);
    out->flush();
    if (!*out) write_failed(list);
  } else {
    write_failed(list);
  }
  korva_closefile();

  open_set.assign(files, DataFile{});
  for (int k = 1; k <= files; ++k) {
    open_set[k - 1].name = data_file_name(base, k);
    incomplete.erase(open_set[k - 1].name);
    fnames::filename = kv::pad(open_set[k - 1].name, 72);
    korva_openfile1(0);
    std::ostream* out = kv::units().writer(fnames::iunit);
    if (out != nullptr) kv::fmt::write_record(*out, "(A72)", kv::pad(assorc::title, 72));
    if (out == nullptr || !*out) fail_data_file(k);
  }
}

void write_records(int n) {
  const int step = ctrl::zerot ? ctrl::iii - snpdat::iiisnp : ctrl::iii;
  const double time = step * e_s1::delt;

  for (int j = 1; j <= outppp::jplt; ++j) {
    double& v = e_s4::pgb(j);
    if (std::fabs(v) <= kTiny)
      v = 0.0;
    else if (v >= kHuge)
      v = kHuge;
    else if (v <= -kHuge)
      v = -kHuge;
  }
  if (fnames::iunitout == 0) return;

  const int files = static_cast<int>(open_set.size());
  for (int k = 1; k <= files; ++k) {
    if (open_set[k - 1].failed) continue;
    std::ostream* out = kv::units().writer(fnames::iunitout + k);
    if (out == nullptr) {
      fail_data_file(k);
      continue;
    }
    const int first = kPerFile * (k - 1) + 1;
    const int last = k == files ? n : std::min(kPerFile * k, n);
    record.clear();
    record.emplace_back(time);
    for (int j = first; j <= last; ++j)
      record.emplace_back(ctrl::lastrun ? e_s4::pgb(j) : e_s4::pgb(outppp::mpgbi(j)));
    kv::fmt::write_items(*out, kRecordFormat, record);
    if (!*out) fail_data_file(k);
  }
}

void close_set_files() {
  const int files = static_cast<int>(open_set.size());
  for (int k = 1; k <= files; ++k) {
    if (!open_set[k - 1].failed) {
      std::ostream* out = kv::units().writer(fnames::iunitout + k);
      if (out != nullptr) out->flush();
      if (out == nullptr || !*out) fail_data_file(k);
    }
    kv::units().close(fnames::iunitout + k);
  }
  open_set.clear();
}

void list_set_files(int files) {
  const std::string base = base_name();
  for (int k = 1; k <= files; ++k) {
    const std::string name = data_file_name(base, k);
    if (incomplete.count(name) != 0)
      kv::fmt::write_free(std::cout, "Output file incomplete (a write failed): ", name);
    else
      outmsg(236, 0, 0, 0, 0.0, 0.0, name);
  }
}

}  // namespace

void korva_outputfile(int mode) {
  fnames::dumlin = std::string(72, ' ');
  e_warn::comp_id1 = 0;
  e_warn::comp_id2 = 0;
  const int n = channel_count();
  if (n <= 0) return;
  const int files = file_count(n);

  switch (mode) {
    case 0:
      list_set_files(files);
      break;
    case 1:
      check_channels(n);
      open_set_files(n, files);
      break;
    case 2:
      close_set_files();
      break;
    case 3:
      check_channels(n);
      write_records(n);
      break;
    default:
      korva_warn(0, 0, 1, "OUTPUTFILE:Unknown output file mode!");
      break;
  }
}

void korva_screenplot() {
  static const std::string kp = "1234567890";

  // Equal or reversed limits leave no scale to plot on.
  if (!(outppp::pmax > outppp::pmin) || !std::isfinite(outppp::pmax - outppp::pmin)) {
    if (!outppp::plot_limits_refused) {
      outppp::plot_limits_refused = true;
      outmsg_continuing(16);  // the plot is switched off; the run goes on
    }
    outppp::pplot = false;
    return;
  }
  const bool microseconds = e_s1::delt < 1e-6;
  if (outppp::plot_header_due) {
    outppp::plot_header_due = false;
    outmsg(215, 0, 0, 0, 0.0, 0.0, kv::pad(assorc::title, 72));
    if (microseconds) outmsg(216);
    outmsg(220, 0, 0, 0, outppp::pmin, outppp::pmax);
    outmsg(217, 0, 0, 0, 0.0, 0.0, "I" + std::string(51, '-') + "I");
  }

  std::string plot(51, ' ');
  const int channels = std::min({outppp::jplt, kPerFile, e_s4::pgb.extent(1)});
  for (int i = 1; i <= channels; ++i) {
    double x = (e_s4::pgb(i) - outppp::pmin) * 50.0 / (outppp::pmax - outppp::pmin);
    if (std::isnan(x)) continue;
    x = std::clamp(x, -60.0, 60.0);
    const int pos = std::clamp(static_cast<int>(x + 0.5) + 1, 1, 51);
    plot[pos - 1] = kp[i - 1];
  }
  // The header announces microseconds for such short steps: the time is
  // plotted in them too.
  const double time = microseconds ? e_s1::time * 1e6 : e_s1::time;
  outmsg(218, 0, 0, 0, time, 0.0, "I" + plot + "I");
}

void korva_percentcomplete(bool link) {
  if (link) return;
  long& threshold = outppp::progress_threshold;
  if (ctrl::mmm != outppp::progress_run) {
    threshold = nint(0.1 * ctrl::ndelt);
    outppp::progress_run = ctrl::mmm;
  }
  const long done = static_cast<long>(ctrl::iii) - snpdat::iiisnp;
  if (threshold + snpdat::iiisnp <= ctrl::iii) {
    const long percent = ctrl::ndelt > 0 ? nint(100.0 * done / ctrl::ndelt) : 100;
    outmsg(219, static_cast<int>(percent));
    threshold += nint(0.1 * ctrl::ndelt);
  }
}
