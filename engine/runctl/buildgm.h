// engine/runctl/buildgm.h: completion of the conductance matrices at time zero.
#pragma once

// For every subsystem: saves each diagonal entry (the conductance to ground)
// in ideal::gms and replaces it by the sum of its column, the node's total.
void korva_buildgm();
