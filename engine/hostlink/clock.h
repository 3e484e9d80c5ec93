// engine/hostlink/clock.h: clock, build string and host name.
#pragma once

#include <string>

void datetim(int& year, int& month, int& day, int& hour, int& minute, int& second);
void cputime(int& hours, int& minutes, int& seconds, int& milliseconds);
std::string getbuildverstr(int length);  // the build text blank-padded to length
std::string getmyhostname();              // at most 15 characters; "" when unknown
