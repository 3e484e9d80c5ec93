// engine/caseinput/initialise.h: the network state before each run.
#pragma once

// Empties the network, model and line state and sets the per-subsystem
// solution defaults; called once per run after the dimensions are read.
void korva_initialz();
