// engine/runctl/run.h: the engine's run routine and its multiple-run loop.
#pragma once

namespace kv {

// Local date and time as the clock reads it.
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Wall-clock time between two readings, days folded into the hours.
struct Elapsed {
  int hours = 0, minutes = 0, seconds = 0;
};
Elapsed elapsed_time(const DateTime& start, const DateTime& end);

}  // namespace kv

// The run routine (the engine namespace already holds the name korva):
// start values, start-up dialog, banner, the runs of the
// case one after another, finish report, release of the engine arrays.
// Under the link a fatal error leaves through the run guard instead.
void korva(bool version4, bool gui);

// Initialises one run after the case has been read.
void korva_initcom();

// Start banner and start date and time.
void hello(kv::DateTime& start, bool gui);
// Finish report.
void goodby(bool gui, const kv::DateTime& start);

// Offered to user-written models; returns its argument.
int aflush(int value);
