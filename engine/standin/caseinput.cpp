// Stand-ins until the case reader and the unit stack land.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "base/text.h"
#include "caseinput/case_reader.h"
#include "caseinput/datalines.h"
#include "caseinput/dimensions.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/e_s1.h"
#include "state/e_warn.h"
#include "state/fnames.h"

// The stand-in case runs for one millisecond; its map file must open.
void korva_readdata() {
  fnames::tnam = fnames::inam;
  fnames::filename = korva::pad(korva::pad(fnames::inam, 34), 72);
  korva_openfile();
  korva_closefile();
  e_s1::delt = 50e-6;
  e_s1::print = 250e-6;
  e_s1::fintim = 1e-3;
}
void korva_writedim(int) {}

namespace {
struct Unit {
  std::fstream file;
  std::string pushed_back;  // the line rdcmnt handed back
  bool has_pushed_back = false;
};
std::map<int, std::unique_ptr<Unit>>& units() {
  static std::map<int, std::unique_ptr<Unit>> table;
  return table;
}
Unit* find_unit(int unit) {
  auto it = units().find(unit);
  return it == units().end() ? nullptr : it->second.get();
}
}  // namespace

namespace {
void open_unit(int mode, const char* routine) {
  const std::string name = korva::rtrim(fnames::filename);
  ++fnames::iunit;
  auto u = std::make_unique<Unit>();
  if (mode == 1) {
    u->file.open(name, std::ios::in);
  } else if (mode == 2 && std::filesystem::exists(name)) {
    // must be new
  } else {
    u->file.open(name, std::ios::out | std::ios::trunc);
  }
  if (!u->file.is_open()) {
    const char* what = mode == 1   ? "KORVA: Error while opening file for read: "
                       : mode == 2 ? "KORVA: Error while opening file for write: "
                                   : "KORVA: Error while opening file: ";
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, what + name);
    korva_quit(routine, 0);
  }
  units()[fnames::iunit] = std::move(u);
}
}  // namespace

void korva_openfile1(int mode) { open_unit(mode, "OPENFILE1"); }
void korva_openfile() { open_unit(1, "OPENFILE"); }
void korva_closefile() {
  korva_closeunit(fnames::iunit);
  --fnames::iunit;
}
void korva_closeunit(int unit) { units().erase(unit); }

bool korva_readrecord(int unit, std::string& line) {
  Unit* u = find_unit(unit);
  if (u == nullptr) return false;
  if (u->has_pushed_back) {
    line = u->pushed_back;
    u->has_pushed_back = false;
    return true;
  }
  if (!std::getline(u->file, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}
std::ostream* korva_unitout(int unit) {
  Unit* u = find_unit(unit);
  return u == nullptr ? nullptr : &u->file;
}

std::string korva_firstwrd(const std::string& line) {
  const std::string l = korva::pad(line, 72);
  auto skip = [](char c) { return c == ' ' || c == '"' || c == '\'' || c == '#'; };
  std::size_t b = 0;
  while (b < 72 && skip(l[b])) ++b;
  if (b == 72) return korva::pad(l.substr(71, 1), 72);
  std::size_t e = b;
  while (e < 72 && l[e] != ' ' && l[e] != '=' && l[e] != '\'' && l[e] != '"') ++e;
  return korva::pad(l.substr(b, e - b), 72);
}

// Comments are skipped; any other line is handed back as a data line.
void rdcmnt() {
  std::string line;
  while (true) {
    if (!korva_readrecord(fnames::iunit, line)) {
      korva_quit("RDCMNT", 1);
    }
    fnames::dumlin = korva::pad(line, 72);
    const std::string w = korva::rtrim(korva_firstwrd(fnames::dumlin));
    const char c1 = fnames::dumlin[0];
    if (c1 == 'C' || c1 == 'c' || w.empty() || w[0] == '!' || w[0] == '/') continue;
    Unit* u = find_unit(fnames::iunit);
    u->pushed_back = line;
    u->has_pushed_back = true;
    return;
  }
}
