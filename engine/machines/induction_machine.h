// engine/machines/induction_machine.h: the three-phase induction machine,
// data-file form (node injections) and configured form (terminal branches).
//
// Stator, rotor winding (wound rotor when its terminals are connected) and
// up to three further short-circuited rotor circuits, magnetising and stator
// leakage saturation, mechanical equation (mode 0) or imposed speed.
#pragma once

// Data-file form: reads its six data groups from the current data file at
// time zero; state in 140 slots of e_s2::stor and 11 of storage::storf.
// Outputs in its block: speed (slots 43, 137), angle (44), electrical torque
// (81), shaft torque (136).
void inducmc(int ss, int na, int nb, int nc, int nn, int ra, int rb, int rc, double speed,
             int mode, double tm, int nrc);

// Configured form: 67 rt_config::rtcf values and 1 rtci value per call of
// either routine; state in 77 slots of e_s2::stor (electrical torque slot 61,
// shaft torque 70, speed 71).
void inducmc1_cfg(int nrc, double s, double v, double wb, double m, double d, double a, double rs,
                  double ks, const double r[5], const double x[12], const double lsx[10],
                  const double lsy[10], const double mgx[10], const double mgy[10]);
void inducmc1_exe(int ss, int sa, int sb, int sc, int dsa, int dsb, int dsc, int ra, int rb,
                  int rc, int dra, int drb, int drc, double speed, int mode, double tm);
