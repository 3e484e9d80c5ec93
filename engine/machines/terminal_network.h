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
// out), its stator's damping as branches or stamped outside the branch
// tables (kept; a capacitance that goes with the step, so the network is
// found once and its damping taken at each step tried), and the nodes it
// injects its own currents into.
struct MachineTerminals {
  TerminalPort port[3];
  std::span<const int> own_branches;
  std::span<const int> damping_branches;
  std::span<const OwnDamping> own_damping;
  std::span<const int> own_nodes;
};

// The ports' impedance matrix (ohms) at the angular frequency wb, sources
// short-circuited and switches as they stand, without the machine's damping
// across its ports, which is kept as R and the companion resistance dt/(2C).
struct TerminalNetwork {
  std::complex<double> z[3][3] = {};
  struct Damping {
    int port;
    double r, rc;
  };
  Damping damping[6] = {};
  int dampings = 0;
};

// False where the subsystem holds what a phasor reduction of lumped
// branches cannot take: an ideal or current-source branch not the
// machine's, a line, transformer or other element stamped outside the
// branch tables, another model's injection node, a reduction too large for
// set-up or singular.
bool terminal_network(int ss, const MachineTerminals& m, double wb, TerminalNetwork& out);

// Its positive-sequence impedance (ohms) with the damping a run at the step
// h has (its capacitance h times a constant).
std::complex<double> positive_sequence(const TerminalNetwork& t, double wb, double h);

}  // namespace kv::machines
