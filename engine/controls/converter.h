// engine/controls/converter.h: converter angle measurement, current-order
// limits and stage switching.
//
// Slots per call (component slots before any detector or monostable):
//   gama18 6 stori + 6 storf, then 12 model-store (six detectors, 6 unused);
//   gamme6 4 stori + 2 storf, then 2 model-store (detectors of A and B);
//   vdvoci 3 model-store; icpsw4 / cpsw_exe 1 stori, then mono3's 3
//   (cpsw_exe also its 1 rtci); e_svcaloct1 3 rtcf (BT, BL, BC).
// Angles out in degrees, frequencies in Hz.
#pragma once

void gama18(const double* vv, const double* vt, double ref, double f, double& selected,
            double& mean, double& least);
void gamme6(double a, double b, double& angle, int arm, double f, int& done);
void vdvocr(double p, double v, double i1, double v1, double i2, double v2, double& vout,
            double& iord);
void vdvoci(double p, double w, double v, double a1, double a2, double a3, double i1, double v1,
            double i2, double v2, double& vout, double& iord);
// +1 switch a stage in, -1 out, 0 nothing; none for the lock-out time after one.
int icpsw4(int up, int down, int nmax, int nin, double tlock);
void cpsw_cfg(int nmax);
void cpsw_exe(int up, int down, int nin, int& request, double tlock);
double e_svcallo(double b, int nc, double bc, double bt, double bl);
void e_svcaloct1_cfg(int nstages, double xt, double u, double ql, double qc);
void e_svcaloct1_exe(double b, int nc, double& order, double& bl);
