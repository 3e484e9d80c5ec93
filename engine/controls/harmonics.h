// engine/controls/harmonics.h: on-line harmonic analysis and sequence components.
//
// ftn180 samples X N = 2 NH + 2 times per period of F, keeps the last period
// in the model store and, at each step that takes a sample, finds the
// magnitudes and phases of harmonics 1..NH and the DC value (ftcaln), after
// an optional sixth-order Butterworth anti-aliasing filter (pfft49) whose
// gain and phase it then compensates (zftn). NH must be 7, 15, 31, 63, 127
// or 255. Slots per call:
//   ftn180  49 (the filter's, taken also with the filter off), then
//           2 N + 2 of its own; 1 slot of storage::storf (the cut-off at
//           which the harmonics read on-design: the last design's, or the
//           one a restarted earlier build's snapshot read them at);
//           NH 7: 83 + 1.
//   pfft49  49: transition matrix (36, by columns), input vector (6, the
//           design's h / A6 included), state (6), previous input.
//   ftrac2  2: tracked frequency, fundamental phase at the last period.
// Array arguments hold NH (or N) values.
#pragma once

// Magnitude form 0 RMS, otherwise peak; phase form 0 radians, 1 degrees,
// 2 radians of a sine reference, 3 degrees of a sine reference; anti-aliasing
// 1 on. The nominal frequency takes no part. pos is the buffer position
// written in this step (1..N), 0 when no sample fell into it; the outputs
// then repeat the stored ones. The filter is redesigned when its cut-off
// has moved by more than 0.5 Hz from the slot's, and compensated where the
// harmonics lie relative to the slot's cut-off.
void ftn180(int mag_form, int phase_form, int nh, int anti_alias, double fnom, double f, double x,
            int& pos, double* mag, double* phase, double& dc);

// Peak magnitudes, cosine-reference phases (rad) and DC of N = 2 NH + 2
// samples, position order.
void ftcaln(const double* x, int nh, double* mag, double* phase, double& dc);

// 1 / (A0 + A1 σ + ... + A6 σ⁶), σ = s / (2π FC), trapezoidal; redesigned on
// the time-zero step and when `redesign` is not 0, keeping its state. FC and
// the coefficients count at a design only: between designs every call steps
// the last design, so a cut-off that creeps below the redesign threshold
// leaves the gain at DC 1.
double pfft49(double x, double fc, double a0, double a1, double a2, double a3, double a4,
              double a5, double a6, int redesign);

// Undoes the anti-aliasing filter's gain and phase at harmonics 1..NH.
void zftn(int nh, double* mag, double* phase);
// The two tables of zftn, j = 1..255 at Ω = j / 216: |B(jΩ)| and arg B(jΩ).
double zftn_gain(int j);
double zftn_phase(int j);

// Tracked fundamental frequency from the drift of the fundamental's phase
// (phases[0]) from one sampled period to the next. Phase unit 0 or 2
// radians, otherwise degrees.
void ftrac2(int pos, int unit, const double* phases, double fnom, double& f);

// Sequence components per harmonic, in place: arrays of phase a receive the
// positive, of b the negative, of c the zero sequence. Angles in radians on
// entry, in the phase form on exit.
void ftseqn(int nh, int phase_form, double* ma, double* mb, double* mc, double* aa, double* ab,
            double* ac);

// Sequence components of one set of phasors; input angles in degrees when
// in_unit is not 0, output angles in degrees when out_unit is 1.
void seqfilter(double ma, double mb, double mc, double aa, double ab, double ac, double& m1,
               double& m2, double& m0, double& a1, double& a2, double& a0, int in_unit,
               int out_unit);

// Total harmonic distortion of N magnitudes (fundamental first), and the
// magnitudes relative to the fundamental; in percent when pct > 0.
double thdn(int n, int pct, const double* mag, double* rel);

// On the first step of a run from a snapshot of layout 0 (snpdat::layout),
// written before the filter's input vector changed its meaning: brings the
// anti-aliasing filter whose 49 model-store slots follow the cursor to
// this build's meaning (the input vector with its design's h / A6), or
// refuses the restart when the stored values do not tell that design
// exactly. `cut` is the stored cut-off of the component
// slot, the previous call's, which keeps its meaning (the cut-off at which
// the earlier build read the harmonics on-design). Nothing on any other step.
void pfft49_restored(double cut);
