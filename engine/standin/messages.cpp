// Stand-ins until the numbered messages and the clock land.
#include <ctime>
#include <iostream>

#include "base/text.h"
#include "hostlink/clock.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/fnames.h"
#include "state/misses.h"

// Prints message numbers without their text, counts input errors, and supplies the time and build
// text.
void outmsg(int n, int, int, int, double, double, const std::string&) {
  std::cout << " MESSAGE " << n << std::endl;
}
void errhan() {
  // Counted before the test: starting from 0, three calls report 101 and 102, and the fourth
  // reports 101 and 402, then ends the run.
  ++misses::imis;
  outmsg(101);
  if (misses::imis > 3) {
    outmsg(402);
    korva_quit("OUTMSG", 0);
  }
  outmsg(102);
}
std::string getdum(int) { return fnames::dumlin; }

void datetim(int& year, int& month, int& day, int& hour, int& minute, int& second) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // tm_year counts from 1900 and tm_mon from 0.
  year = t.tm_year + 1900, month = t.tm_mon + 1, day = t.tm_mday;
  hour = t.tm_hour, minute = t.tm_min, second = t.tm_sec;
}
void cputime(int& h, int& m, int& s, int& ms) { h = m = s = ms = 0; }
std::string getbuildverstr(int length) { return korva::pad("Build# 20180314", length); }
std::string getmyhostname() { return ""; }
