// engine/machines/pm_machine.h: the three-phase permanent-magnet synchronous
// machine: data-file form (node injections) and two configured forms
// (interface branches).
//
// Five currents in rotor coordinates (d and q stator, zero sequence, d and q
// damper), advanced each step by the trapezoidal rule; the torque is
// 0.5 (iq psid - id psiq).
#pragma once

// Data-file form: reads its six data lines from the current data file at
// time zero; state in 30 slots of storage::storf (slot 27: the counts of the
// interface watches, kv::machines::watch_interface in interface_watch.h).
// nodes[3] the terminals of phases a, b, c (0: not connected); bra, brb,
// brc its R-C damping branches.
void pmmachine(int ss, const int nodes[3], int bra, int brb, int brc, double w, double& te);

// Configured forms: variant 1, speed an input (37 rt_config::rtcf values,
// 10 storf slots); variant 2, speed an input (mode != 0) or integrated from
// the torques (39 rtcf values, 13 storf slots, its torque in slot 12). Slot
// 9 of both holds the counts of the interface watches.
void pmmac1_cfg(double v, double s, double f, double xd, double xq, double xkd, double xkq,
                double xl, double rs, double rkd, double rkq, double psim, double rint, double rrc,
                double nrc);
void pmmac1_exe(int ss, int bra, int brb, int brc, int rca, int rcb, int rcc, double w, double& te);
void pmmac2_cfg(double v, double s, double f, double xd, double xq, double xkd, double xkq,
                double xl, double rs, double rkd, double rkq, double psim, double rint, double rrc,
                double nrc, double d, double m);
void pmmac2_exe(int ss, int bra, int brb, int brc, int rca, int rcb, int rcc, int mode, double w,
                double tm);
