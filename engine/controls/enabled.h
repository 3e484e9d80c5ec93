// engine/controls/enabled.h: control blocks with an enable input.
//
// While disabled a block holds its output and counts the steps it skips; the
// first enabled step advances it over all of them at once with the exact
// exponential of the elapsed time (m steps, this one included), so a block
// evaluated only on some steps still follows the continuous response.
//
// Model-store family, no time-zero set-up (the zero store of a run from data
// is the start), a flag is set only when it equals 1:
//   vrealp8, vdifpl8, vldlag8, vintgl8 8 slots after e_s2::nexc, vpi9 9.
//   Slots: 1 previous input, 2 output, 3 time constant of the coefficient,
//   4 coefficient, 5 1/T' (vdifpl8, vldlag8), 6 steps skipped, 7 steps of the
//   coefficient, 8 unused, 9 (vpi9) the proportional part.
// Component-store family, gain-normalised, optional limits, steady state on
// the time-zero step, a flag is set when it is not 0:
//   realpole, diffpole 5 storage::storf and 2 storage::stori; ldlgpole 6 and 2.
//   storf: previous input, output / G, time constant, exponential factor,
//   (ldlgpole) lead factor, output; stori: steps skipped, steps of the factor.
#pragma once

double vrealp8(double g, double t, double x, double yr, int reset, int enab);  // G / (1 + sT)
// G s / (1 + sT'), T' = max(T, delt): a unit step gives G e / T' on its step.
double vdifpl8(double g, double t, double x, double yr, int reset, int enab);
double vldlag8(double t1, double t2, double g, double x, double yr, int reset, int enab);
double vintgl8(double yr, double ymin, double ymax, double t, double x, int reset, int enab);
double vpi9(double kp, double t, double ymin, double ymax, double yr, double x, int reset,
            int enab);

double realpole(int reset, int enab, int limit, double g, double t, double x, double yr,
                double ymin, double ymax);
double diffpole(int reset, int enab, int limit, double g, double t, double x, double yr,
                double ymin, double ymax);
double ldlgpole(int reset, int enab, int limit, double t1, double t2, double g, double x,
                double yr, double ymin, double ymax);
