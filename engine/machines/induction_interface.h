// engine/machines/induction_interface.h: the watch of an induction
// machine's one-step interface, that ends a run whose machine and network
// grow with no source driving them: open terminals (a supply's breakers
// opened), or a supply too weak for the step.
#pragma once

#include <complex>

#include "controls/block_support.h"
#include "machines/induction_block.h"

namespace kv::machines::induction {

// The machine's currents follow the terminal voltages of the last solution,
// one step late, against the interface conductance; with nothing else at
// the terminals that loop has no loss but the machine's resistances and its
// damping. Its d and q axes then turn by about a quarter of a turn a step:
// they are watched as the permanent-magnet machine's are, and as one
// complex current whose steps turn it by more than an eighth of a turn
// (a current the network drives turns by the slip's angle) and grow it.
// Its zero sequence (the stator's leakage against the interface) has a
// root beyond -1 where X'' exceeds twice the stator leakage: the current
// changes sign at every step and grows, at the step's own frequency,
// where no network the step resolves oscillates (its companions keep such
// a mode at most). Steps in a row whose complex factors exceed 1.01 in
// size and agree within 1/8 of the last one's, on a current above 1e-9
// pu, end the run at the fourth where the current has grown four times
// (d/q) or eight times (zero sequence) since the first.
//
// Counts live in the last four slots of the block's 5 x 5 matrix area,
// spare below five windings (the envelope's in the four before them, and
// the zero sequence's last differences in the one before those, spare
// below five too; below four windings the second difference's two counts
// in the two before that). A machine of five windings keeps its d/q counts
// alone (the rated-current count and the turning count) in `five_slots`, three
// slots its form spares: the configured block's last three; the data-file
// form's rotor damping histories, where no rotor node is connected (no
// rotor damping branch then); nullptr: not watched.
// Cleared slots (a start, or an earlier build's snapshot) count afresh.
void watch_interface(const kv::Slots& s, const Layout& at, int n, double id_old, double iq_old,
                     double iz_old, double id, double iq, double iz, double* five_slots);

// The counts alone: the factor a step where the count ends the run (0
// otherwise), kept in `slot` (and the last step's factor in `turn`). A step
// counts where the current, as a complex number, grows by more than 1.01
// and turns by at least `least_turn` either way.
double count_turning(double& slot, double& turn, std::complex<double> old, std::complex<double> now,
                     double least_turn, double doublings, bool faster_keeps = false);
double count_alternating(double& slot, double x_old, double x_new);
// The zero sequence's count, on the current's second difference: an open
// phase leaves a current flowing in the zero sequence, and the runaway
// rides on it, changing sign at every step long before the current does.
// `diffs` keeps the last step's first and second differences (two floats).
// A root just beyond -1 grows too slowly for the steps' least factor (a
// supply's inductance in the zero-sequence path at a long step: 1.007 a
// step at 1 ms through 10 % X), from rounding to a zero sequence held by
// the leakage's saturation: the size of the second difference where it
// changes sign is also counted in levels, as the permanent-magnet
// machine's zero sequence is (`levels`: its count), and its steady rises
// end the run as the steps' count does.
double count_zero_sequence(double& diffs, double& slot, double& levels, double iz_old, double iz);
// The d/q currents' envelope, where two modes beat and no two steps agree:
// the factor of the window's peak over the last window's where the count
// ends the run (0 otherwise). slots: four, the count, this window's peak,
// the last window's, and where the chain began.
double count_beating(double* slots, std::complex<double> old, std::complex<double> now);

}  // namespace kv::machines::induction
