// engine/network/solution.h: the network solution of one step.
#pragma once

void intsolvi();  // every subsystem of the present step
