// engine/lines/pi_section.h: configuration of coupled PI sections for the
// component library (called by generated case code in the begin pass).
#pragma once

// Three-phase coupled PI section from positive- and zero-sequence data:
// form 0 per unit with capacitive reactance, 1 direct (capacitive reactance
// in millions), 2 travel time and surge impedance, 3 per unit with
// susceptance. Outputs 14 to 23: self R and L, coupling capacitance term,
// mutual R and L, shunt capacitance term and the four non-zero flags.
void pi3_section_cfg(int& form, int& self_avg, int& estimate, double& vbase, double& mva, double& freq,
                     double& length, double& r1, double& x1, double& c1, double& d0, double& e0,
                     double& g0, double& rself, double& lself, double& ccoup, double& rmut,
                     double& lmut, double& cshunt, int& has_rmut, int& has_lmut, int& has_cshunt,
                     int& has_ccoup);

// Mutual coupling of two PI-section circuits; outputs 13 to 16: mutual R, L,
// capacitance term and its flag.
void pi_2cctmut_cfg(int& form, int& estimate, double& length, double& a4, double& a5, double& freq,
                    double& a7, double& a8, double& a9, double& a10, double& a11, double& a12,
                    double& rmut, double& lmut, double& cmut, int& has_cmut);
