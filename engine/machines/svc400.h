// engine/machines/svc400.h: the static var compensator, data-file form.
//
// Called once per network step. At time zero it reads 11 data lines from the
// current data file: lines 1-9 the lower triangle of the 9 x 9 coil
// inductance matrix (row i holds columns 1..i), line 10 LR, RSN, CSN (uF),
// RON, ROFF, line 11 CSTAGE (uF), RDIS, NCAP, NC0, CMIN (uF). Its state lives
// in 389 slots of e_s2::stor; it reaches the network through Norton
// injections (e_s0::ggin, e_s0::ccin) at its three terminal nodes, with a
// series R-C damping branch per terminal inside the injection.
//
// req: stage request (+1, -1, 0), cleared by the model; dir and ntarget are
// copied from the model's slots into the caller's variables every call.
// fmode 0 takes the gates from the firing control; any other mode fires the
// valves from whatever the gate slots hold. An nsub whose sub-steps cannot
// hold the model's modes in some state the valves and stages can reach
// (svc::reachable_stability) ends the run at time zero, naming the limiting
// state and the smallest nsub stable in every state, which slot 57 keeps;
// a smaller nsub later, or a stage switch that leaves such a state, ends
// it then. A run whose states run away all the same (svc::stored_energy
// beyond svc::energy_limit: the rated bound and twice the energy taken in
// at the terminals, slot 212) ends. Under TELMA these ends reach it as one
// error message each.
#pragma once

void svc400(int ss, int na, int nb, int nc, double alpha, int& req, int enable, int& dir,
            int& ntarget, int fmode, double kp, double ki, int nsub, int nref, double srat,
            double vrat, double frat, double xs, double psik, double gsh, double tau,
            double scale);
