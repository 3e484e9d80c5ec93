// engine/components/sparkgap.h: spark gap and statistical breaker.
#pragma once

// A switched branch that fires when the voltage across it exceeds abs(level)
// and extinguishes when its current passes zero; with interpolation both
// instants are found inside the step. One real of the component store per
// call (the current of the previous step).
void e_sparkgap(int ss, int br, double ron, double roff, double level);

// Statistical breaker logic: one open (non-zero) / close (0) order becomes
// three pole orders (1 open, 0 closed) whose closing follows the close order
// by a random delay per pole between the minimum and the maximum, a
// Gaussian truncated at n standard deviations. The seed is fixed on the
// first step of every run: from the argument, or from the clock when it is
// 0. Per call 3 configuration reals, 6 integers and 3 reals.
void statbrk1_cfg(double min_delay, double max_delay, double n_sigma);
void statbrk1_exe(int seed, int order, int& pole_a, int& pole_b, int& pole_c);
