// engine/machines/interface_watch.h: the watch of a permanent-magnet
// machine's one-step interface, that ends a run whose machine and network
// grow with no source driving them.
#pragma once

namespace kv::machines {
// The interface of a permanent-magnet machine and its network. The
// machine's currents follow the terminal voltages of the last solution, one
// step late, while the network holds the machine's conductance G (the
// interface branch, or the Norton conductance of the data-file form)
// against the voltage change of the step. That loop can give out energy
// that no source drives:
// - in the zero sequence, which the network's conductance to ground G0 at
//   the terminals has to take; with X0 the zero-sequence reactance, Rs the
//   stator resistance, all in per unit, it grows without bound where
//     wb dt (1 - Rs (G0 + 2 G)) > 2 X0 G0;
// - in the d and q axes, where the resistance the network presents at the
//   terminals is high against Xd'' / (wb dt) (a light load at a long step).
// The machine cannot know the network at set-up, so both are watched.
// D = x(n-1) y(n) - x(n) y(n-1), from two quantities x, y of two steps (the
// zero-sequence current and voltage; the d- and q-axis currents), is the
// area their state sweeps in a step: a single mode multiplies it by the
// same factor every step, whatever its phase, and a steady sinusoid (or a
// steady d/q current) keeps it constant. |D| is counted in levels of 4
// (twice the currents) above a floor: for the zero sequence just above
// rounding (8.3E-25 pu), and judged against the cube of the speed, since a
// run-up drives current, voltage and the angle of a step each with the
// speed; while the speed falls, against the cube of the largest speed
// since the count began, taken down to 1, 1/4 or 1/16 pu, since a runaway
// of the loop grows whatever the speed and the cube of a falling speed
// would speed up its rises; for the d/q currents 9.3E-10 pu (3E-5 pu of
// current), far above the currents of a start from rest and far below the
// 1 pu from which a runaway of theirs builds up. A rise ends at the first
// new level reached at least `min_steps` steps (or 8 levels) after the
// last rise; a jump of two levels in a step (a switching; three where the
// count runs at a level a step or faster) or a fall of two levels starts
// the count again. Rises in a row whose paces (steps per level) agree
// within 1/8 of the one before (and the steps a crossing can fall either
// side) are a steady geometric growth that no source drives; of the zero
// sequence, unless each is slower than the last twice in a row while the
// speed is not below the one it is judged against: a power of the time (a
// resonance building up, what a run-up drives) slows at every level, where
// a mode keeps its pace, or slows with a falling speed. Below half the
// speed it is judged against, the machine drives the zero sequence with
// at most 1/8 of what it did, and the slow rotation modulates a runaway's
// rises (a turn takes a second at 0.02 pu): there a rise within a half of
// the last's pace (2/3 to 3/2 times, the crossings' steps either side) is
// steady, and it counts two. A zero-sequence count one short of its end
// (no sound run of the sweep reaches two) takes the next rise within a
// half as well: the speed's return after a reversal moves a pace so. Of
// the d/q currents, a rise slower than the last below |D| = 2^-6 (what a
// run-up from rest into a fault or a heavy load reaches) adds nothing to the
// chain; of an induction machine's (`rated_currents` false), below |D| = 16
// three slower rises in a row break it: its short-circuit current falls near
// zero as the offset turns against the fading AC part, and grows back as a
// power of the time, slower at every level, which a supply's return carries
// on. A steady rise of the zero sequence adds the levels it takes (a fast
// growth takes several in each rise of 8 steps), so a fast runaway ends
// after as many levels as a slow one; a steady d/q rise to |D| = 4 (twice
// the working point's currents) or above adds two, since no sound run chains
// there and a light load's runaway chains from its working point on; to
// |D| = 64 (eight times those currents) or above, no slower than the last,
// four, since a runaway's pace can move there (a fault's clearing) where a
// power of the time slows at every rise; where the rise before moved the
// pace by a half or more, either way, which no power of the time does, four
// for a steady rise to |D| = 64 slower than the last too, and, unless
// `rated_currents` is false, for one to |D| = 16 (four times those currents)
// no slower; of the zero sequence, two for such a rise no slower than the
// last. A zero-sequence rise of 32 steps or more within 1/32 of the last's
// pace, to |D| / w^3 of 2^-16 or above, adds two: a mode keeps its pace so,
// a power of the time would be beyond its 45th. Where both watches are one
// rise short of their ends (a count of 3 each), a steady rise of either ends
// the run while the other still rises (within twice its last pace): two
// growths no source drives, at once. The zero sequence ends the run at a
// count of 4 (rises of at least 8 steps each), however slowly it grows
// (rises up to 4.2 million steps); the d/q currents at 5 (at least 4 steps
// each), where they double within 126 steps. Either ends the run (component
// error, routine `name`). The counts of both live in the one store slot
// `slot` (its 64 bits; a cleared slot, or one that an earlier build wrote,
// starts them afresh). Counts started afresh past the first step below 1/16
// pu (a restart from an earlier build's snapshot of a run-down) judge the
// zero sequence against the rated speed, as the run's own count begun at
// speed does: against the cube of so low a speed a held runaway's modulated
// rises form no chain, and rounding rises into the levels.
struct InterfaceStep {
  double x0_old, x0_new, v0_old, v0_new;  // zero-sequence current and voltage
  double id_old, id_new, iq_old, iq_new;  // d- and q-axis currents
  double w;                               // the speed, pu
  // The d/q currents' working point lies within the rated currents (a PM
  // machine); false where a start draws several times them (an induction
  // machine, whose start sits at the levels a PM runaway chains from, and
  // whose zero sequence is counted on its own current: the zero watch's
  // fields of the slot are spare).
  bool rated_currents = true;
};
void watch_interface(const char* name, double& slot, const InterfaceStep& s);
// The second line of the messages of a runaway through the interface.
inline constexpr const char* kDqRunawayLine =
    "The machine and its network have run away through the one-step interface: the time step is too long for "
    "the resistance that the network presents at the machine's terminals";
inline constexpr const char* kZeroRunawayLine =
    "The zero sequence of the machine and its network has run away: the time step is too long for the "
    "conductance to ground at the machine's terminals";
// The counting alone: a watch whose steady rises have reached its number
// gives the last rise (levels > 0; its steps as counted, exact below 256).
struct InterfaceCount {
  struct Rise {
    int levels = 0;
    double steps = 0.0;
  };
  Rise zero, dq;
};
InterfaceCount count_interface(double& slot, const InterfaceStep& s);
// The zero sequence's watch alone, at the rated speed, on a quantity d
// that grows as the square of a mode, counted from d of 2^-22 (an
// induction machine's zero-sequence current of about 1e-4 pu): the steady
// rise that completes its chain (levels > 0), or none. `slot` holds its
// count as count_interface's holds both (a cleared slot starts afresh).
InterfaceCount::Rise count_levels(double& slot, double d);
// The steady rises in a row that a slot holds, of each watch.
struct InterfaceChains {
  int zero = 0, dq = 0;
};
InterfaceChains held_chains(double slot);
}  // namespace kv::machines
