// engine/caseinput/initialz.h: the network state put back to empty before the
// sections of a run are read.
#pragma once

// Clears the network, model and line state and sets the per-subsystem
// solution defaults; once per run, after the dimensions, before PARAMETERS.
void korva_initialz();
