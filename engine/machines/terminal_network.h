// engine/machines/terminal_network.h: the network as a machine's stator
// terminals see it, at set-up: a phasor reduction of its subsystem's lumped
// branches at the machine's rated frequency.
#pragma once

#include <complex>
#include <span>

namespace kv::machines {

// One stator terminal: the machine sits between the nodes `from` and `to`
// (0 is ground).
struct TerminalPort {
  int from = 0, to = 0;
};

// A series R-C damping element a model stamps into the conductance matrix
// itself (not a branch): R and the capacitor's companion resistance dt/(2C),
// in ohms, between the nodes a and b.
struct OwnDamping {
  int a = 0, b = 0;
  double r = 0.0, rc = 0.0;
};

// What the machine owns in its subsystem: its interface branches (left
// out), its damping stamped outside the branch tables (kept), and the nodes
// it injects its own currents into.
struct MachineTerminals {
  TerminalPort port[3];
  std::span<const int> own_branches;
  std::span<const OwnDamping> own_damping;
  std::span<const int> own_nodes;
};

// The positive-sequence impedance (ohms) at the three ports, sources
// short-circuited and switches as they stand, at the angular frequency wb.
// False where the subsystem holds what a phasor reduction of lumped
// branches cannot take: an ideal or current-source branch not the
// machine's, a line, transformer or other element stamped outside the
// branch tables, another model's injection node, a reduction too large for
// set-up or singular.
bool terminal_impedance(int ss, const MachineTerminals& m, double wb, std::complex<double>& z);

}  // namespace kv::machines
