// engine/transformers/umec_core.h: magnetic-circuit (UMEC) transformer
// cores: the six core layouts, the unsaturated winding matrix, the operating
// point on the magnetisation curve and the per-step saturation injection.
//
// Work matrices here have the fixed leading dimension 23 (the largest core
// has 19 branches); a layout is only ever used with its own winding and
// branch counts (layout_matches), so nothing beyond 23 is addressed.
#pragma once

#include <string>

namespace kv::umec_core {

constexpr int kLd = 23;  // leading dimension of the core work arrays

// Windings and branches of core layout cor (0..5); 0 for other codes.
int layout_windings(int cor);
int layout_branches(int cor);
// True when layout cor has n windings and bn branches.
bool layout_matches(int cor, int n, int bn);

// True when transformer k's core can be formed: every turn count, the limb
// and yoke areas and lengths (the outer limbs' too in layout 2) and the
// unsaturated slope are above 0. Checked after the curve clean-up, which
// sets the slope from the curve.
bool core_data_positive(int k);
constexpr const char* kCoreDataText =
    "UMEC core has a turn count, area, length or slope that is not above 0.";

// B-H clean-up of transformer k's curve (only when umec::satenab(k) = 1).
// Reports through the reader's messages (configured = false) or the
// component messages of korva_settfparm. Returns the refusal of a curve no
// core has or that cannot be stepped (a point whose flux density falls or
// stays that of the point before, or one with data that ends the curve at a
// flux density of 0 or below), naming the transformer, the points as given
// and their values; empty when the curve is taken.
std::string bh_cleanup(int k, bool configured);

// The saturation correction is formed from the previous step's fluxes. A
// winding whose network holds it weakly (open, or lightly loaded) is then
// held by the unsaturated core's winding matrix alone, and the correction
// chatters (limit cycles many times the crest voltage) or runs away once
// deep saturation has lowered the short-circuit inductance of such windings
// enough. The ratio below is that lowering at its worst: every iron branch
// (limb sections, yokes, outer limbs) on the last segment of the curve, each
// limb held by one fed winding (one winding of a single-phase core, one of
// each phase's pair on a three-phase core) and all other windings open; the
// largest over the choice of the fed windings (their bits, winding i as bit
// i - 1, in `fed`) and over the open windings' directions: the largest
// eigenvalue of the open block of the unsaturated inverse inductance
// matrix, inverted, times that of the saturated one. 0 without saturation
// or with one winding; infinite for a last segment that is not rising.
double deep_saturation_ratio(int k, unsigned& fed);

// Open windings in deep saturation chatter from a ratio of 1.166 to 1.195
// on (measured), whatever the time step (1 us to 1 ms), core layout and
// turns, once the core is driven some ten times beyond its knee flux;
// shallower drives and loaded windings start later.
constexpr double kChatterRatio = 1.15;

// Warns, once per core, when its deep-saturation ratio is kChatterRatio or
// more (only when umec::satenab(k) = 1; after the curve clean-up). It warns
// rather than refuses: whether the correction chatters depends on the load
// of the windings and how deep the core is driven, which the core's data
// cannot tell.
void saturation_limit(int k, bool configured);

// A limb section's fluxes of the last three steps (before, last, now) have
// run away: they change sign at each step and grow, all beyond the knee
// flux; or now is not a finite number. While the correction acts, injcal
// ends the run on it.
bool flux_runs_away(double before, double last, double now, double knee);

}  // namespace kv::umec_core

// c(1..m, 1..nc) = a(1..m, 1..kk) x b(1..kk, 1..nc), leading dimension 23.
void matmat(int m, int kk, int ignored, int nc, const double* a, const double* b, double* c);
// Gauss-Jordan inversion without pivoting of a(1..n, 1..n), leading
// dimension 23; flag 1 when a pivot below 1e-20 was skipped.
void shipco(double* a, int n, int& flag);
// Winding admittance dt/2 L^-1 (y, 23 x 23) and current (cur, kA) of a core
// with branch permeances perm, turns, winding voltages and limb fluxes.
void admform(const double* perm, const double* turns, const double* volt, const double* flux,
             int n, int nb, double* y, double* cur, int lay);
// Unsaturated inverse-inductance matrix of transformer k into gamma(1..n,
// 1..n), gamma with leading dimension ND3.
void admf(int k, double* gamma);
// Operating point of one branch from its flux, and from its MMF.
void permpt(int k, double phi, double& mmf, int& seg, double area, double length, double& perm);
void permtp(int k, double mmf, double& phi, int& seg, double area, double length, double& perm);
// Per-step core update and saturation injection of transformer k.
void injcal(int ss, int k);
// Branch fluxes of transformer k into 19 slots of the model store.
void fplot19(int k);
