// cases/common/dg_page.h: the table of one generator page (slot numbers are
// those of the page's real page store; radio numbers the page's link slots).
#pragma once

#include "common/dg.h"
#include "common/utsp.h"

namespace pages {

struct Axes {
  int alpha, zero, beta;
};

struct DgPage {
  PageCounts counts;
  const UtspPage* utsp;

  // Measured by the output pass, used by the dynamics pass.
  int q, p;                          // smoothed Q and P
  int i_pu;                          // 3: currents of branches 10 to 12 in per unit
  int v_alpha, v_beta, v_zero;       // voltage of local nodes 10 to 12
  int i_alpha, i_beta, i_zero;       // current of branches 10 to 12
  int j_alpha, j_beta, j_zero;       // reversed current of branches 13 to 15
  int neg_seq, zero_seq;             // sequence magnitudes of the branch 10 to 12 currents

  // Dynamics pass.
  int offsets;                       // 3: 0, 120, 240 degrees
  int loop2_k[7], loop1_k[7];        // impedance constants
  int zero_ref;
  int chain1[8];                     // first, divisor, second, limited, factor, time, comparator, gate 1
  int chain2[7];                     // first, divisor, second, limited, factor, time, gate 2
  int f_ref, v_ref;
  int v_abc[3];
  int sp1[3], sp2[3];                // quotient, sum, set point
  int ref_alpha, ref_beta;
  int pi[5][3];                      // error, gated error, output
  int loop1_x[4], loop2_x[4];        // x 314, x factor, + constant, squared
  int port7;                         // 3: UTSP estimate
  int p5x400, p5copy, p3x400, p3copy, p4x400;  // 3 each
  int p5_ab0[3], p3_ab[2];
  int deriv_in[5], deriv_term[5];
  Axes verr, verr2, resonant, prop, ctrl, plus_i, minus_j, scaled;
  int loop1_z[3], loop2_z[3];        // sum of squares, root, per unit
  int cmd_abc[3];
  // 325 to 327: the copy of port 4 x 400.

  // Links.
  int link_in[4];                    // chain 1 first, second; chain 2 first, second
  int link_f_ref, link_v_ref, link_loop1, link_loop1_alt, link_loop2, link_phase_a;  // 0: none
  bool f_ref_first;                  // the frequency reference is written before the voltage's

  // Constants.
  double lim_lo, lim_hi, gate1_on, rate, gate2_on;
  double pi13[4], pi45[4];           // KP, T, YMIN, YMAX
  double l1_factor;
  double gains[5];
  int tf_ids[3];                     // alpha, zero, beta

  // Output pass.
  struct Out {
    int neg_j;                       // 3: -I(13..15)
    int harm_phase[6], harm_mag[6], harm_dc[6], harm_in[6];  // analysers 1 .. 6 (7 each, in 1)
    int fund[6];                     // magnitude, phase pairs of analysers 1 .. 6 (2 each)
    int cseq_pos, cseq_pos_ang, cseq_neg_ang, cseq_zero_ang;
    int i_raw;                       // 3: I(10..12)
    int vseq;                        // 6: positive, angle, negative, angle, zero, angle
    int i_lim;                       // 3: limited (second copy)
    int i_scaled;                    // 6: 0.0025 I, I pairs
    int p0, q0;                      // unsmoothed
    int iv[3];                       // ialpha valpha, ibeta vbeta, i0 v0
    int pp, pp_f, iavb, ibva, qq, qq_f;
    int neg_q;
    int consts[10];
    double const_values[10];
    int links_v;                     // 0: none; link of V(10..12)
    int links_i;                     // link of I(10..12)
    int link_p, link_neg_q, link_neg_q_alt;
    int link_vzero, link_vneg, link_izero, link_vpos, link_ineg;
    int pole_ids[2];                 // q block, p block
  } out;
};

}  // namespace pages
