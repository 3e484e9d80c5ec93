// engine/machines/svc_core.h: the static var compensator's state-space core,
// shared by the data-file form (svc400) and the configured form (svc1).
//
// The circuit: a three-winding, three-phase transformer (9 coupled coils;
// coils 1-3 on the network, 4-6 a delta feeding group 1, 7-9 a star with
// isolated neutral feeding group 2, so coil 9 carries -(coil 7 + coil 8));
// two groups of three delta arms, each a switched capacitor bank (with its
// discharge resistance) in parallel with a reactor in series with a pair of
// antiparallel valves bridged by an R-C snubber. A valve is RON or ROFF.
//
// A call of a compensator loads its blocks (Tcr, Swc, Params) from its own
// stores, runs svc_step over the network step and saves what survives back
// into its slots at the points the step algorithm fixes; the blocks are the
// call's working objects, so any number of instances share nothing.
//
// Slot numbers below count from 1 at the instance's model-store cursor on
// entry; both forms share slots 1-56 and 212 and differ in the rest (Layout).
#pragma once

#include <array>
#include <cmath>
#include <string>

#include "controls/block_support.h"

namespace svc {

inline constexpr int kMaxStages = 10;

// The integrated state. isec[5] (coil 9) is -(isec[3] + isec[4]) and is not
// integrated; as a derivative it is unused.
struct State {
  double ipri[3];  // coils 1-3
  double isec[6];  // coils 4-9
  double vsnb[6];  // snubber capacitor voltage per arm
  double irea[6];  // reactor current per arm
  double vcap[4];  // independent bank voltages, two per group
};

// Model matrices of one instance (arrays indexed [row][column] from 0).
struct Tcr {
  double ltinv[8][8];  // inverse of the reduced coil inductance matrix
  double kpsc[8][4];   // ltinv times KSC
  double kvcsl[6], kvcs[6];
  double klc[3][2];
  double kll[6], klcs[6];
  double kcs[2][3], kcc[2][2];
  double vph[3];  // predicted terminal voltages of the step
  double kcsy[2][2], kcly[2][3], kccy[2][2];
};

// Capacitor-stage block.
struct Swc {
  double varm[6];  // arms 1-3 of group 1; voltages of coils 7-9
  double vcap[4];
  double vstg[6][kMaxStages];  // [arm][stage]
  double vprev[6];
  double icap[6], icapp[6];
  double qarm[6];
  double carm[6];
  int ncarm[6] = {};
  int ncap = 0;
};

// Voltage of arm k (0-based): group 1 directly, group 2 between the
// terminals of coils 7-9.
inline double arm_voltage(const Swc& w, int k) {
  if (k < 3) return w.varm[k];
  return w.varm[k == 5 ? 3 : k + 1] - w.varm[k];
}

struct Params {
  double lr, rsn, csn, ron, roff;  // csn in farads
  double cstage, cmin, rdis;       // farads, ohms
  double l9[8];                    // row 9 of the coil inductances, reduced
};

// Where a form keeps the items of its slots that are not common to both.
// vstg0: VSTG(arm, stage) is slot vstg0 + 10 * arm + stage.
struct Layout {
  int kvcsl, kvcs, kll, klcs, kcs, kcc, kcsy, kcly, kccy;
  int dir, ntarget, ncarm, carm, icap, vprev, vstg0, varm;
};
inline constexpr Layout kLayout400{200, 206, 218, 224, 230, 236, 240, 244, 250,
                                   255, 256, 257, 263, 269, 275, 270, 361};
inline constexpr Layout kLayout1{200, 206, 218, 224, 230, 164, 160, 154, 150,
                                 149, 148, 142, 136, 130, 124, 47,  118};

// Common slots; taken_in, in a gap of both layouts, holds the energy taken
// in at the terminals (MJ).
namespace slot {
inline constexpr int gates1 = 3, switched = 9, rfwd1 = 10, rrev1 = 13, ipri = 16, isec1 = 19,
                     vsnb1 = 22, irea1 = 25, vcap1 = 28, varm3 = 30, gates2 = 33, rfwd4 = 40,
                     rrev4 = 43, isec4 = 46, vsnb4 = 49, irea4 = 52, vcap3 = 55,
                     taken_in = 212;
}

// Controls of one call.
struct Controls {
  int nsub, nref, fmode, enable;
  double alpha, kp, ki;
};

// Lengths of the pieces a step ran (for tests; svc_step records them when
// given a log).
struct PieceLog {
  int n = 0;
  double h[64];
};

// The coil inductances reduced to the 8 independent currents (coil 9 =
// -(coil 7 + coil 8)) and what the model forms from them.
struct Reduced {
  double ltinv[8][8];  // inverse of the reduced matrix
  double kpsc[8][4];   // ltinv times KSC
  double l9[8];        // row 9, reduced
  double lleak;        // leakage inductance for the harmonic-impedance list
};
// lraw: the symmetric 9 x 9 coil matrix [row][column]. False when the
// reduced matrix is singular (a zero pivot).
bool reduce_coils(const double (&lraw)[9][9], Reduced& r);

// Arm coefficients of arm k (0-based) from its two valve resistances.
void arm_coefficients(Tcr& t, const Params& p, int k, double rfwd, double rrev);
// Bank coefficients of both groups from swc.carm.
void bank_coefficients(Tcr& t, const Swc& w, double rdis);
// KLC from the reactor inductance.
void klc_from_lr(Tcr& t, double lr);

// Loads the arm and bank coefficients and the stage block (NCARM, CARM,
// ICAP as ICAPP, VPREV, VARM, VSTG) from the slots of a form.
void load_dynamic(Tcr& t, Swc& w, kv::Slots s, const Layout& lay);

// Stage and valve initialisation of time zero: nc0 stages in service in
// every arm, every valve blocked; ntarget = nc0.
void init_stages(Swc& w, kv::Slots s, const Layout& lay, const Params& p, int nc0, int& ntarget);

// Whether NSUB sub-steps keep the model bounded. A sub-step integrates with
// three passes from its start (X1 = X0 + h f(X0), X2 = X0 + h f(X1),
// X3 = X0 + h f(X2)), which multiply a mode lambda of the integrated state
// by 1 + z + z^2 + z^3 with z = h lambda, h = delt / NSUB; a factor above 1
// grows without bound. The modes move with the valves and the stages: a
// blocked arm has its reactor against its snubber capacitor, a conducting
// one the snubber's own time constant CSN (RSN + RON) and the reactor across
// its bank; a bank with few stages rings against the transformer's leakage.
// A mode with a positive real part (data that make the circuit itself grow)
// counts only by its oscillation, since no step can help it.
//
// Valve states judged: every arm blocked, every arm conducting, and one
// group conducting with the other blocked (the groups share the
// transformer, the arms of a group their bank).
enum class Valves { blocked, conducting, group1, group2 };

// An arm's own mode, which the bank hardly moves: with a valve conducting
// the snubber capacitor discharging through RSN, with the valves blocked
// the reactor against the snubber capacitor.
enum class ArmMode { none, snubber, reactor };

struct Stability {
  int nsub_min = 1;     // the smallest NSUB stable in every state judged
  double growth = 0.0;  // at the NSUB checked, the factor of the mode that needs nsub_min
  // The state of that mode.
  Valves valves = Valves::blocked;
  int stages[6] = {};  // stages in service per arm
  ArmMode arm_mode = ArmMode::none;
  bool holds(int nsub) const { return nsub >= nsub_min; }
};

// The modes with the arm resistances r_arm (RON or ROFF) and the arm
// capacitances carm. t: the coil and reactor matrices (LTINV, KPSC, KLC);
// the arm and bank coefficients are formed here. Coefficients that are not
// finite, or modes that cannot be found, are not judged (holds).
Stability state_stability(const Tcr& t, const Params& p, const double (&r_arm)[6],
                          const double (&carm)[6], int nsub);
// The four valve states with the arm capacitances carm; stages: the
// counts they stand for.
Stability valve_stability(const Tcr& t, const Params& p, const double (&carm)[6],
                          const int (&stages)[6], int nsub);
// Every state the stage operations can bring, with the four valve states:
// each count 0..ncap in every arm, and the arms apart, each at one count or
// the next, where the next holds more than twice the capacitance (the first
// stage against CMIN). Between counts closer than that, arms apart ring no
// faster than all of them at the smaller count; the stage switch judges
// the state it leaves all the same (svc_step).
Stability reachable_stability(const Tcr& t, const Params& p, int ncap, int nsub);
// The state the compensator is in (carm, stages), then every state it can
// reach from there: the finding a run is held to, at set-up and whenever
// its NSUB changes.
Stability run_stability(const Tcr& t, const Params& p, const double (&carm)[6],
                        const int (&stages)[6], int ncap, int nsub);

// Capacitance of an arm with n stages in service after a stage switched:
// less than a microfarad counts as CMIN.
inline double stage_capacitance(double cstage, double cmin, int n) {
  const double c = cstage * n;
  return std::abs(c) < 1e-6 ? cmin : c;
}

// The two lines of a refusal: the NSUB given, the limiting state and its
// factor, the smallest stable NSUB. when: "" at set-up, else what happened
// at the present time ("After a capacitor stage switched at 0.5 s, ").
std::array<std::string, 2> nsub_refusal(const Stability& st, const Params& p, int nsub,
                                        const std::string& when);
// The present time for a message, to the nanosecond.
std::string message_time();
// "After a capacitor stage switched at <time> s, ".
std::string after_stage_change();

// The guard against states that run away all the same (a circuit that grows
// by its data, a valve pattern not judged): a passive circuit holds no more
// energy than it has taken in at its terminals, whatever its rating, and a
// state that runs away makes its own. The energy held in the reactors,
// snubbers and banks (MJ) ends the run when it exceeds kTakenIn times the
// energy taken in (with what was held when the account opened) and
// kEnergyRatings times SRAT / (2 pi FRAT), the reactive energy of the rated
// power per radian, which keeps the first steps' small numbers out of it.
// Sound runs hold 0.98 of what they took in at most.
inline constexpr double kEnergyRatings = 100.0;
inline constexpr double kTakenIn = 2.0;
double stored_energy(const Params& p, const Swc& w, kv::Slots s);
double energy_bound(double srat, double frat);
// Power taken in at the terminals (MW): the winding-1 currents of the slots
// against the step's terminal voltages.
double terminal_power(const Tcr& t, kv::Slots s);
// The account of energy taken in (slot::taken_in) after a step that took
// in p0 at its start and p1 at its end (MW). The account opens with the
// energy held now at time zero and where it holds zero (a snapshot of an
// earlier build).
double take_in(kv::Slots s, double p0, double p1, double energy);
// The most energy a run may hold: rated the bound from SRAT, taken the
// account.
double energy_limit(double rated, double taken);
// The line that ends a run whose energy passed its limit (or is not a
// number).
std::string runaway_line(double energy, double rated, double taken);
// The guard after a step that took in p0 at its start: brings the account
// up to date and returns the line that ends the run where the energy held
// passes its limit, empty otherwise. rated: energy_bound of the instance.
std::string energy_guard(const Params& p, const Swc& w, const Tcr& t, kv::Slots s, double p0, double rated);

// Capacitance of an arm with nc0 stages in service at the start.
inline double initial_arm_capacitance(const Params& p, int nc0) {
  return nc0 == 0 ? p.cmin : p.cstage * nc0;
}

// One network step over e_s1::delt (NSUB sub-steps, refinement after a
// valve turn-off). s: the instance's slots from 1 (at least up to the
// layout's last). req, dir, ntarget: the stage operation variables.
// A stage switch judges the arm capacitances it leaves, with the four valve
// states, against NSUB (set-up has judged every count, the arms apart only
// where counts differ widely): when they do not hold, the step stops there
// and returns the finding, and the caller ends the run; otherwise the
// result holds.
Stability svc_step(Tcr& t, Swc& w, const Params& p, kv::Slots s, const Layout& lay,
                   const Controls& c, bool timezero, int& req, int& dir, int& ntarget,
                   PieceLog* log = nullptr);

}  // namespace svc

// State derivatives from the model matrices. dx.isec[5] is not set.
void dervs(const svc::Tcr& t, const svc::State& x, svc::State& dx);

// One valve: x its current in the forward direction, r its resistance
// (RON or ROFF, in/out); flag 1 turned on, -1 turned off, 0 no change.
void thyrx(double x, double gate, double& r, double ron, double roff, int& flag);

// Saturation current of one phase (two model-store slots: previous flux
// derivative and flux); psi the flux. Data with xs <= 0 gives no saturation
// current, tau <= 0 no flux decay.
double stsvc2(double v, double xs, double psik, double vbase, double iscale, double f, double tau,
              double& psi);
