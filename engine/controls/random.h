// engine/controls/random.h: random numbers for studies over multiple runs.
//
// A seed is kept by the caller and advanced in place by every draw. Any
// seed value is usable: a draw first reduces it into 1 .. 2147483646 (its
// magnitude modulo 2147483647, 0 becoming 1), so a seed of 0 or of the
// modulus can never hold the generator at a fixed point.
#pragma once

// Next uniform value in (0, 1): the minimal standard generator (multiplier
// 16807, modulus 2147483647) by Schrage's factorisation, no shuffle table.
double ran1(int& seed);
// An odd seed from the local date and time.
void setseed(int& seed);
// A standard normal value truncated at +-L (LIMIT held to 1 .. 10) and
// scaled by 1/L into [-1, 1].
double gasdev(int& seed, double limit);
// The seed every draw starts from: in 1 .. 2147483646.
int reduce_seed(long long seed);

// A value between lo and hi: kind 0 uniform, kind 1 truncated Gaussian
// symmetric about their mean; any other kind leaves out unchanged.
// random_mrun keeps one seed for the whole process, taken from the clock at
// its first call; random_mrun2 uses the caller's, taking a clock seed when
// it is 0.
void random_mrun(int kind, double lo, double hi, double limit, double& out);
void random_mrun2(int& seed, int kind, double lo, double hi, double limit, double& out);
