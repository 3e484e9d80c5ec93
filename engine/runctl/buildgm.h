// engine/runctl/buildgm.h: time-zero completion of the conductance matrices.
#pragma once

// For every subsystem: save the diagonal in ideal::gms and replace it by the
// column sum, turning branch form into nodal form.
void korva_buildgm();
