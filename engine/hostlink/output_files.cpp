// engine/hostlink/output_files.cpp: output channel files, console screen plot
// and progress line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/nint.h"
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
#include "state/run_loop.h"
#include "state/snpdat.h"

// The output name up to its first blank and up to its first point after
// the last "/" (folders keep their points).
std::string output_base_name(const std::string& name) {
  const std::string onam = kv::pad(name, 34);
  const std::size_t blank = onam.find(' ');
  std::string base = onam.substr(0, blank);
  const std::size_t slash = base.rfind('/');
  const std::size_t point = base.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (point != std::string::npos)
    base.resize(point);
  else if (blank == std::string::npos)
    base.resize(33);
  return base;
}

namespace {

constexpr int kMaxFiles = 999;
constexpr int kPerFile = 10;
constexpr double kTiny = 1e-99;
constexpr double kHuge = 9.9999999999999e98;
constexpr const char* kRecordFormat = "(G23.14,10(1X,G23.14))";
// Records wait in memory up to this much before they go to the file.
constexpr std::size_t kFlushBytes = 32 * 1024;

// An output file written in whole records: a record is formatted completely
// before it is queued, the queue goes to the file in one write loop, and a
// write that fails cuts the file back to the end of the last record that
// reached it whole, so that what is kept always reads back record by record.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(RecordFile&& o) noexcept
      : fd_(std::exchange(o.fd_, -1)),
        size_(o.size_),
        queue_(std::move(o.queue_)),
        ends_(std::move(o.ends_)) {}
  RecordFile& operator=(RecordFile&& o) noexcept {
    if (this != &o) {
      (void)close();
      fd_ = std::exchange(o.fd_, -1);
      size_ = o.size_;
      queue_ = std::move(o.queue_);
      ends_ = std::move(o.ends_);
    }
    return *this;
  }
  // Whatever is still queued when the process ends (another fatal stop)
  // goes to the file.
  ~RecordFile() { (void)close(); }

  // Creates the file, or empties it.
  bool open(const std::string& path) {
    (void)close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd_ >= 0;
  }

  // Queues one record: its text (lines separated by '\n') and a line end.
  void add(std::string_view text) {
    queue_ += text;
    queue_ += '\n';
    ends_.push_back(queue_.size());
  }
  bool due() const { return queue_.size() >= kFlushBytes; }

  // Writes the queue; false when the file took less than all of it.
  bool flush() {
    if (fd_ < 0) return false;
    std::size_t done = 0;
    while (done < queue_.size()) {
      const ssize_t n = ::write(fd_, queue_.data() + done, queue_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    const bool whole = done == queue_.size();
    if (!whole) {
      // The records that reached the file whole stay; the piece of the next
      // one is cut off. A device that cannot be cut (such as /dev/full)
      // holds nothing readable anyway.
      std::size_t kept = 0;
      for (std::size_t end : ends_)
        if (end <= done) kept = end;
      if (done > kept && ::ftruncate(fd_, size_ + static_cast<off_t>(kept)) == 0) done = kept;
    }
    size_ += static_cast<off_t>(done);
    queue_.clear();
    ends_.clear();
    return whole;
  }

  // Writes the queue and closes; false when anything was not written.
  bool close() {
    if (fd_ < 0) return true;
    bool ok = flush();
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    size_ = 0;
    return ok;
  }

 private:
  int fd_ = -1;
  off_t size_ = 0;                 // bytes in the file, all of whole records
  std::string queue_;              // whole records not yet written
  std::vector<std::size_t> ends_;  // end of each queued record in queue_
};

// The data files of the open set; file k is element k - 1, on unit
// fnames::iunitout + k. The unit keeps its place in the unit stack (and the
// open-failure path of korva_openfile1); the records go through the file's
// own handle.
struct DataFile {
  std::string name;
  RecordFile file;
};
std::vector<DataFile> open_set;
kv::fmt::Items record;  // reused for every record

int channel_count() { return ctrl::lastrun ? outppp::jplt : outppp::mplt; }

int file_count(int n) { return std::min((n - 1) / kPerFile + 1, kMaxFiles); }

// Channel number of the i-th channel of this run's records.
int run_channel(int i) { return ctrl::lastrun ? i : outppp::mpgbi(i); }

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

// The output files' base name, with the run number when every run keeps
// its own files.
std::string base_name() {
  std::string base = output_base_name(fnames::onam);
  if (ctrl::nrun > 1 && outppp::mplt > 0) base += "_r" + kv::fmt::format_record("(I5.5)", ctrl::mmm);
  return base;
}

std::string data_file_name(const std::string& base, int k) {
  return base + "_" + kv::fmt::format_record(k <= 99 ? "(I2.2)" : "(I3)", k) + ".out";
}

// Every file of the set written out and closed, so that the records written
// so far stay readable; the units go with them.
void close_set_files() {
  const int files = static_cast<int>(open_set.size());
  for (int k = 1; k <= files; ++k) {
    (void)open_set[k - 1].file.close();
    kv::units().close(fnames::iunitout + k);
  }
  open_set.clear();
}

// A file of the set (or its channel list) took less than it was given: the
// run ends, with the rest of the set closed first (the name is a copy: the
// set goes).
[[noreturn]] void write_failed(std::string name) {
  close_set_files();
  korva_message(0, 0, 2, 1, "Error occurred while writing output file " + name);
  korva_quit("OUTPUTFILE", 0);
}

std::string channel_list_line(int i) {
  if (ctrl::lastrun) return kv::rtrim(outppp::pgbname(i));
  const std::string own = kv::pad(outppp::pgbname(i), 200);
  const std::string sel = kv::pad(outppp::pgbname(outppp::mpgbi(i)), 200);
  return kv::rtrim(own.substr(0, 15) + sel.substr(15));
}

void open_set_files(int n, int files) {
  if (fnames::iunitout != 0) {
    korva_message(0, 0, 2, 1, "Multiple attempts to open output files");
    korva_quit("OUTPUTFILE", 0);
  }
  fnames::iunitout = fnames::iunit;
  const std::string base = base_name();

  const std::string list = base + ".inf";
  fnames::filename = kv::pad(list, 72);
  korva_openfile1(0);
  {
    RecordFile inf;
    bool ok = inf.open(list);
    for (int i = 1; i <= n && ok; ++i) {
      inf.add(channel_list_line(i));
      if (inf.due()) ok = inf.flush();
    }
    if (!inf.close()) ok = false;
    korva_closefile();
    if (!ok) write_failed(list);
  }

  open_set.clear();
  open_set.resize(files);
  const std::string title = kv::fmt::format_record("(A72)", kv::pad(assorc::title, 72));
  for (int k = 1; k <= files; ++k) {
    DataFile& f = open_set[k - 1];
    f.name = data_file_name(base, k);
    fnames::filename = kv::pad(f.name, 72);
    korva_openfile1(0);
    // The title goes out at once: a file that takes nothing fails here,
    // before the first step's record.
    if (!f.file.open(f.name)) write_failed(f.name);
    f.file.add(title);
    if (!f.file.flush()) write_failed(f.name);
  }
}

// The record's time as the output files write it.
std::string record_time_text(double time) {
  return kv::trim(kv::fmt::format_record("(G23.14)", time));
}

// A channel that the record cannot hold ends the run before any file takes
// the record: a value that is not a number, infinite, or beyond the largest
// magnitude a G23.14 field writes with its two-digit exponent. Such a value
// is never written clipped.
void check_writable(int n, double time) {
  for (int i = 1; i <= n; ++i) {
    const int j = run_channel(i);
    const double v = e_s4::pgb(j);
    if (std::fabs(v) <= kHuge) continue;  // a NaN fails the test too
    close_set_files();
    const std::string name = kv::trim(outppp::pgbname(j));
    std::string what;
    if (std::isfinite(v))
      what = "exceeds the output files' limit of " + kv::fmt::real_free(kHuge) +
             " in magnitude (" + kv::fmt::real_free(v) + ")";
    else
      what = std::string("is not a finite number (") +
             (std::isnan(v) ? "NaN" : v > 0 ? "+Infinity" : "-Infinity") + ")";
    const std::string head =
        "Output channel " + std::to_string(j) + " " + what + " at time " + record_time_text(time);
    if (name.empty()) {
      korva_message(0, 0, 2, 1, head);
    } else {
      korva_message(0, 0, 2, 2, head + ":");
      korva_message(0, 0, 2, -1, name);
    }
    korva_quit("OUTPUTFILE", 0);
  }
}

void write_records(int n) {
  const int step = ctrl::zerot ? ctrl::iii - snpdat::iiisnp : ctrl::iii;
  const double time = step * e_s1::delt;

  if (fnames::iunitout != 0) check_writable(n, time);
  // Past the check, only channels that no file takes can lie beyond the
  // limit: they are kept within it in place.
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
    const int first = kPerFile * (k - 1) + 1;
    const int last = k == files ? n : std::min(kPerFile * k, n);
    record.clear();
    record.emplace_back(time);
    for (int i = first; i <= last; ++i) record.emplace_back(e_s4::pgb(run_channel(i)));
    RecordFile& f = open_set[k - 1].file;
    f.add(kv::fmt::format_view(kRecordFormat, record));
    if (f.due() && !f.flush()) write_failed(open_set[k - 1].name);
  }
}

// Writes out and closes the set at the end of a run; a file that does not
// take its last records ends the run like any failed write.
void end_set_files() {
  for (DataFile& f : open_set)
    if (!f.file.close()) write_failed(f.name);
  close_set_files();
}

void list_set_files(int files) {
  const std::string base = base_name();
  for (int k = 1; k <= files; ++k) outmsg(236, 0, 0, 0, 0.0, 0.0, data_file_name(base, k));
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
      end_set_files();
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
  // The steps from the start (time zero, or the snapshot's step) to the
  // finish: a restart makes one more than ctrl::ndelt.
  const long span = static_cast<long>(run_loop::finish_step) - snpdat::iiisnp;
  const long tenth = kv::nint(0.1 * static_cast<double>(span));
  long& threshold = outppp::progress_threshold;
  if (run_loop::run_serial != outppp::progress_run) {
    threshold = tenth;
    outppp::progress_run = run_loop::run_serial;
  }
  const long done = static_cast<long>(ctrl::iii) - snpdat::iiisnp;
  if (done < threshold) return;
  const int percent = span > 0 ? kv::nint(100.0 * static_cast<double>(done) / static_cast<double>(span)) : 100;
  outmsg(219, percent);
  // The last threshold is the finish itself, which the run loop reports
  // whether or not it is a print step; once 100 % is out, nothing follows.
  threshold = percent >= 100 ? LONG_MAX : std::min(threshold + tenth, span);
}
