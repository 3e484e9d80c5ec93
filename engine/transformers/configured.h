// engine/transformers/configured.h: configured transformers and the
// saturation-enable components, for the begin and step passes of generated
// case code.
//
// Every routine takes the number k of a transformer declared in the
// TRANSFORMERS: section and checks it before use: 1 <= k <= e_s5::jset, the
// routine's winding count, and a magnetic-circuit core where one is needed.
// Ratings are per unit on the rating S (MVA), voltages in kV, f in Hz,
// magnetising currents in percent; "ideal" = 1 selects the form without
// magnetising branch (inverse inductances), other values the inductance form.
#pragma once

#include <string>

// Saturation enable of magnetic-circuit transformer k: ramps umec::ramp
// over half a period when the enable input changes.
void umecsat5(int ienab, int k, double f);  // 5 slots of e_s2::stor
void umecsat1_cfg(double f);                // 2 rtcf
void umecsat1_exe(int ienab, int k);        // 2 rtcf, 1 stori, 2 storf

// Configured coupled-winding transformers.
void e_tf2w_cfg(int k, int ideal, double s, double f, double x12, double cu, double v1, double v2,
                double im);
void e_tf2wa_cfg(int k, int ideal, double s, double f, double x, double cu, double vhv,
                 double vlv, double im);
void e_tf3w_cfg(int k, int ideal, double s, double f, double x12, double x13, double x23,
                double cu, double v1, double v2, double v3, double im);
void e_tf3w2_cfg(int k, int ideal, double s, double f, double x12, double x13, double x23,
                 double p12, double p13, double p23, double v1, double v2, double v3, double im);
void e_tf3wa_cfg(int k, int ideal, double s, double f, double xhl, double xht, double xlt,
                 double cu, double vhv, double vlv, double vt, double im);
void e_tf4w_cfg(int k, double s, double f, double x12, double x13, double x14, double x23,
                double x24, double x34, double cu, double v1, double v2, double v3, double v4,
                double im);
void e_tf4w2_cfg(int k, int ideal, double s, double f, double x12, double x13, double x14,
                 double x23, double x24, double x34, double cu, double v1, double v2, double v3,
                 double v4, double im);
void e_tf4w3_cfg(int k, int ideal, double s, double f, double x12, double x13, double x14,
                 double x23, double x24, double x34, double p1, double p2, double p3, double p4,
                 double v1, double v2, double v3, double v4, double im);
void coupled_pi3_tf_cfg(int k, int form, double rs, double ls, double rm, double lm);
void coupled_pi6_tf_cfg(int k, int form, double rs, double ls, double rm, double lm, double rs2,
                        double ls2, double rm2, double lm2, double rm12, double lm12);

// Configured magnetic-circuit transformers; ar and lr are the yoke-to-limb
// area and length ratios, the curve is in rt_config::umecsatdata (x in
// percent of rated current, y in per unit flux) and is scaled in place.
void umec2w_cfg(int k, double s, double f, double x, double v1, double v2, double im, double ar,
                double lr);
void umec3w_cfg(int k, double s, double f, double x, double v1, double v2, double v3, double im,
                double ar, double lr);
void umec3w2_cfg(int k, double s, double f, double x12, double x13, double x23, double v1,
                 double v2, double v3, double im, double ar, double lr);
void umec4w_cfg(int k, double s, double f, double x, double v1, double v2, double v3, double v4,
                double im, double ar, double lr);
void umec6w5l_cfg(int k, int sel, double s, double f, double x, double v1, double v2, double im,
                  double lr, double ar, double ro, double rs);

// Inverse-inductance matrix y (n x n, column-major) of an ideal n-winding
// transformer from its pairwise leakages xl (X12, X13, X23, X14, ...);
// a leakage not above 0 or a singular leakage matrix ends the run with the
// caller's routine name.
void idealymatrix(int n, double f, double s, const double* xl, const double* v, double* y,
                  const std::string& routine);
// N-winding transformers: from argument vectors (form 1), and from a data
// file for up to three transformers k1, k2, k3 (0 when absent).
void e_tfnw1_cfg(int k, int n, double s, double f, const double* xl, const double* p,
                 const double* v, double im);
void n_wdg_tf_cfg(int k1, int k2, int k3, int type, int n, double f, double s, const double* v,
                  const std::string& file);

namespace kv::transformers {
// The transformer-number check of the configured routines: ends the run
// with `routine` when k is not a transformer of n windings (and, with
// `core`, of a magnetic-circuit core).
void check_transformer(int k, int n, bool core, const std::string& routine);
}  // namespace kv::transformers
