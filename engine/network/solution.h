// engine/network/solution.h: the network solution of one step.
#pragma once

void intsolvi();  // every subsystem of the present step

// Branch EMF and history current at a sub-step instant of the solution.
double korva_gete(int k, int ss, bool aftersw, bool src101, bool substep, bool evalsrc,
                  bool atstart, double reached);
double korva_geti(int k, int ss, bool aftersw, bool substep, bool atstart, double reached);
