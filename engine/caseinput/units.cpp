/*
 * Keeps open text files by unit number, each with an input stream, an output stream and a copy of
 * the record read last. A file is either read or written at one time: a read of a file being
 * written reopens it from its start, and a write to a file being read truncates it. Both switches
 * drop the remembered record. List reads come in through `next_record`, which follows whatever
 * unit fnames::iunit names at that moment.
 */
#include "caseinput/units.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "state/fnames.h"
#include "state/korio.h"

namespace kv {

struct Units::File {
  std::string path;
  std::ifstream in;
  std::ofstream out;
  std::string last;       // the record read last, for the backspace
  bool has_last = false;  // `last` may be read again
  bool replay = false;    // the next read returns `last`

  // Switches the file to reading from its start when it was being written.
  bool reading() {
    if (in.is_open()) return true;
    if (out.is_open()) out.close();
    in.open(path, std::ios::in);
    has_last = replay = false;
    return in.is_open();
  }
};

namespace {

bool is_directory(const std::string& path) {
  // The error_code overload does not throw on a failed lookup; it returns false.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

bool Units::open(int n, std::string_view path_text, Mode mode) {
  // The unit is closed before any check, so a failed open leaves n unconnected and not on its
  // former file.
  close(n);
  auto f = std::make_unique<File>();
  f->path = std::string(path_text);
  if (f->path.empty() || is_directory(f->path)) return false;
  const bool there = exists(f->path);
  switch (mode) {
    case Mode::old_file:
      if (!there) return false;
      f->in.open(f->path, std::ios::in);
      if (!f->in.is_open()) return false;
      break;
    case Mode::new_file:
      if (there) return false;
      f->out.open(f->path, std::ios::out | std::ios::trunc);
      if (!f->out.is_open()) return false;
      break;
    case Mode::any:
      if (there)
        f->in.open(f->path, std::ios::in);
      else
        f->out.open(f->path, std::ios::out | std::ios::trunc);
      if (!f->in.is_open() && !f->out.is_open()) return false;
      break;
  }
  files_[n] = std::move(f);
  return true;
}

void Units::close(int n) { files_.erase(n); }

void Units::close_all() { files_.clear(); }

bool Units::connected(int n) const { return files_.count(n) != 0; }

Units::Read Units::read(int n, std::string& record) {
  auto it = files_.find(n);
  if (it == files_.end()) return Read::error;
  File& f = *it->second;
  // The stream itself never moves back; the stored copy is handed out instead. has_last stays set,
  // so the same record can be backspaced over and read again repeatedly.
  if (f.replay) {
    f.replay = false;
    record = f.last;
    return Read::ok;
  }
  if (!f.reading()) return Read::error;
  // A final line without a line end still counts as a record. Once the read fails has_last is
  // cleared, so a backspace after end of file does nothing.
  if (!std::getline(f.in, f.last)) {
    f.has_last = false;
    if (f.in.bad()) return Read::error;
    return Read::end_of_file;
  }
  if (!f.last.empty() && f.last.back() == '\r') f.last.pop_back();
  f.has_last = true;
  record = f.last;
  return Read::ok;
}

void Units::backspace(int n) {
  auto it = files_.find(n);
  if (it == files_.end()) return;
  File& f = *it->second;
  if (f.has_last) f.replay = true;
}

std::ostream* Units::writer(int n) {
  auto it = files_.find(n);
  // The console is used only while its unit number is not connected; a file opened on that number
  // takes precedence.
  if (it == files_.end()) return n == korio::iout ? &std::cout : nullptr;
  File& f = *it->second;
  if (!f.out.is_open()) {
    f.in.close();
    f.has_last = f.replay = false;
    f.out.open(f.path, std::ios::out | std::ios::trunc);
    if (!f.out.is_open()) return nullptr;
  }
  return &f.out;
}

bool Units::next_record(std::string& line) { return read(fnames::iunit, line) == Read::ok; }

Units& units() {
  static Units table;
  return table;
}

}  // namespace kv
