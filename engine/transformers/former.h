// engine/transformers/former.h: the winding matrix former shared by the
// TRANSFORMERS: reader and korva_settfparm.
//
// The former works in the work arrays temp1::si, temp2::hs, rm, rli, irli
// (ND3 x ND3, column-major) and e_s5::tdatatmp. It turns a transformer's R
// and L (or inverse-inductance) rows into G = (R + 2L/dt)^-1 (e_s5::hm),
// I - 2GR (e_s5::sm), the parts as formed (e_s5tap::lorig, rorig), and
// stamps G into its subsystem's conductance matrix in branch form.
#pragma once

namespace kv::transformers {

// Pivot thresholds of the in-place inversion.
constexpr double kReaderPivot = 1e-20;
constexpr double kConfigPivot = 1e-32;

// In-place sweep inversion, without pivoting, of the leading n x n block of
// an ND3 x ND3 work matrix; the whole array is negated afterwards. False
// (and the matrix half-done) when a pivot falls below `threshold`.
bool sweep_invert(double* a, int n, double threshold);

// Reader: clears hs, rm and e_s5::tdatatmp (the header of a record).
void clear_record_work();

// Reader row entries for winding line i of transformer k.
void row_rl(int k, int i);          // (R, L) pairs in tdatatmp
void row_inverse(int k, int i);     // TYPE 0: Gamma(1..i) already in hs(1..i, i)
void row_inverse_r(int k, int i);   // TYPE -1: (R, Gamma) pairs in tdatatmp
// TYPE -1 after the last row: G by the Gamma' step; false when I + R Gamma'
// is singular.
bool gamma_step_reader(int k, int n);
// Reader copy entry: row i of transformer k repeats transformer k - 1.
void copy_row(int k, int i);
// Reader copy: the work matrices of the copied transformer k - 1 (G in si,
// R in rm), so that completion forms the same matrices without inverting.
void copy_work(int k, int n);

// Magnetic-circuit core of transformer k (core record filled, curve
// cleaned): G = dt/2 times the core's inverse inductances into si, rm = 0,
// lorig = G, rorig = 0; nothing to invert.
void umec_rows(int k, int n);

// Reader completion: inverts si when `invert` (the R-L form), forms hm and
// sm of transformer k and stamps G into subsystem ss. False when si is
// singular (nothing stored or stamped then).
bool complete(int k, int n, bool invert);
// Stamps G of transformer k into gm and filled of subsystem ss (reader);
// a winding with both ends at ground is reported by outmsg 24.
void stamp_read(int k, int n, int ss);

}  // namespace kv::transformers
