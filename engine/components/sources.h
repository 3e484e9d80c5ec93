// engine/components/sources.h: voltage and current sources.
#pragma once

#include <initializer_list>

// Single-phase voltage source on branch br; keeps a component record so the
// network solution can re-evaluate the EMF at a sub-step instant.
void korva_1pvsrc(int ss, int br, double tramp, int ac, double mag, double omega, double phase);
// Evaluates the voltage source record at storage::this_ into branches::ebr.
void korva_vsrc_dyn();
// Three single-phase sources, phases PHASE, PHASE - 120 and PHASE + 120 degrees.
void korva_3phvsrc(int ss, int bra, int brb, int brc, double tramp, int ac, double mag,
                   double omega, double phase);

// Source data to internal EMF, angular frequency and phase (configuration store).
void e_1pvsrc_cfg(int type, int terminal, int kind, double v, double f, double phase, double r,
                  double l, double c, double p, double q, double last);
void e_3pvsrc_cfg(int kind, double v, double f, double phase, double r, double l, double c,
                  double p, double q, double vscale, double pscale, double last);

// Current sources; note the (branch, subsystem) argument order.
void current_source1_cfg(int type, double mag, double f, double phase, double tramp);
void current_source1_exe(int br, int ss);
void current_source2_cfg(int br, int ss);
void current_source2_exe(int br, int ss, double g, double i);

// R-L values of a three-phase source's impedance.
void source3r1_cfg(int form, int second, double z1a, double z1b, double z2a, double z2b, double f,
                   double& r1, double& l1, double& r2p, double& l2p);
void ser2par(double r, double x, double& rp, double& xp);
void par2ser(double rp, double xp, double& r, double& x);

// Appends one entry to the harmonic-impedance list (ignored beyond its size):
// its kind, the two node or branch numbers, the subsystem and up to five
// values (harm_var(n, 1..)); the values not given are 0.
void harmimp_add(int kind, int col1, int col2, int ss, std::initializer_list<double> values = {});
