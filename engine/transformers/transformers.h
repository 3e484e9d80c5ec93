// engine/transformers/transformers.h: what the case reader and the solution
// call of the transformer models.
#pragma once

// Reads the transformer entries of one "TRANSFORMERS:" section of the page
// whose node block begins at node_base; returns with the next section.
void dsmint(int node_base);

// Transformer history of subsystem ss: moves e_s0::ccgm into e_s0::ccgmd,
// clears ccgm and adds the winding history currents of the subsystem.
void dsmdyn(int ss);

// Re-forms transformer k (1..e_s5::jset) from rt_config::tfdata at time zero,
// before the conductance matrices are built: form 1 (R, inverse-inductance)
// pairs, form 2 (R, L) pairs, form 3 the magnetic-circuit core of
// rt_config::umecwdgdata, umectfdata and umecsatdata. Stamps only the change of G into the
// subsystem's matrix, so a repeated call with the same data changes nothing.
void korva_settfparm(int k, int form);
