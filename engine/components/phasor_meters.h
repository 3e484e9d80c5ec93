// engine/components/phasor_meters.h: fundamental-wave meters of a
// three-phase voltage.
//
// Frequency, frequency deviation and magnitude from the zero crossings of
// the three phases; the filters sample every 1 ms from t = 0.1 s.
//   fwav22: 22 model-store slots after e_s2::nexc.
//   e_fwav1_cfg: 7 configuration reals (VR, w0, TS, dm, dm/TS, w0 dm, 1/VR),
//   written in a start pass; e_fwav1_exe reads them back and takes 7
//   storage::stori and 15 storage::storf slots.
// Phase against an internal reference rotating at F Hz, each component
// smoothed by realpole:
//   mphase3ps 11 storage::storf (the angle, then two realpole) and 4 stori;
//   mphase1ps 13 storf (1/(2 pi F delt), the angle, the last input, then two
//   realpole) and 4 stori.
#pragma once

// VR rated voltage (kV), WO nominal rad/s, TS time constant (s); outputs
// frequency (Hz), rad/s, deviation times TS, magnitude.
void fwav22(double va, double vb, double vc, double vr, double wo, double ts, double& f,
            double& w, double& dw, double& v);
void e_fwav1_cfg(double vr, double f, double ts);
// v: the three phase values; vpu the magnitude in per unit of VR.
void e_fwav1_exe(const double v[3], double& w, double& dw, double& vpu);

// UNIT 1 degrees, otherwise radians; REF 1 a sine reference, otherwise cosine.
// The angle is the signal's relative to the reference, positive leading.
void mphase3ps(int unit, int ref, double a, double b, double c, double t, double f, double& out);
void mphase1ps(int unit, int ref, double x, double t, double f, double& out);
