// engine/transformers/transformers.h: what the network solution calls of the transformer models.
#pragma once

// Transformer history of subsystem ss: moves e_s0::ccgm into e_s0::ccgmd,
// clears ccgm and adds the winding history currents of the subsystem.
void dsmdyn(int ss);
