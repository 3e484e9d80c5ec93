// engine/components/sampled_meters.h: sampled digital rms meters.
//
// A digital instrument that samples its input N times per cycle of F Hz
// (or once a step when the step is longer than that), keeps the last cycle
// of squared samples and reports the square root of their mean, updated at
// each sample and held between samples. Slots, from the component cursors:
//   smpl_num: storage::storf 2 (interval, next sample time), stori 2 (last
//   index, samples per cycle); smpler: storf 2 (last input, held sample);
//   samp_buff: storf N + 1 (mean, ring); the meters n + 5 storf, 2 stori.
// smpl_num checks its data on the time-zero step; samp_buff its ring length
// and index on every call, so that no ring is empty or addressed outside.
#pragma once

// FR: part of a step by which the sampling instant lies in the past; n the
// samples per cycle used; k the sample index 1..n, 0 when none is due.
void smpl_num(int n_asked, double f, double& fr, int& n, int& k);
void smpler(int k, double fr, double x, double& y);
void samp_buff(int k, int n, double x, double init, double& y);

// G gain; INIT the rms reported until the ring fills.
void dgtl_rms(int n, double f, double x, double g, double init, double& out);
// Line-to-line rms of nodes na, nb, nc (0 = ground).
void dgtl_rms3(int n, int ss, int na, int nb, int nc, double f, double g, double init,
               double& out);
void dgtl_rms3a(int n, double a, double b, double c, double f, double g, double init,
                double& out);
