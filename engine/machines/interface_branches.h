// engine/machines/interface_branches.h: branches of the case data taken over
// by machine and compensator models at time zero.
//
// A taken-over branch is a current-source branch (branches::defrdbr) whose
// source current the model writes every step, or a series R-C damping
// branch stepped by the network solution. Each set-up enters the branch in
// the harmonic-impedance list (kind 9).
#pragma once

// Series R-C branch of R ohms and C microfarads (no capacitance below
// 1e-12); R <= 0 makes it a pure current-source branch of conductance 0.
// Acts only at time zero.
void rcbranch(int ss, int br, double r, double c);
// Resistive interface branch: conductance 1/R (0 when R <= 0) in parallel
// with the model's source current.
void intfc_brnch1_cfg(int ss, int br, double r);
// Per-step compensation of an interface branch, after the model has written
// the current it wants into branches::ccbr: subtracts geq times the branch
// voltage of the last solution.
void intfc_brnch1_exe(int ss, int br);

// Time zero, before the matrices are assembled: a branch outside the switch
// list sits in the conductance matrix with the conductance it was read with;
// the change from g_old to g_new is stamped there in branch form. Switch
// branches are re-read by the network solution and need nothing.
void stamp_branch_conductance_change(int ss, int br, double g_old, double g_new);
