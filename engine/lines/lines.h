// engine/lines/lines.h: what the run loop, the case reader and the solution
// call of the line models.
#pragma once

#include <string>

// LNK link start-up, called on the first step of every run. Each engine
// build has its own (engine/build2017, build2018): they differ only in how
// long the client ends are tried.
void lnk_init();
namespace kv {
// The start-up of either build: the client ends are given up once the
// connection passes reach the number of client ends plus client_passes.
void lnk_start(int client_passes);
}  // namespace kv
void sendlnknames();
// Appends the text, up to its first NUL, as one string to the host-link
// message being composed; the length is not used.
void putstring(const std::string& text, int length);
void recvlnkports();
void sctline();
// Reads one "TLINES:" or "GLOBAL_TLINES:" section of the page being read,
// with the page's node, subsystem, CSCS and CSCR bases (all 0 for
// "GLOBAL_TLINES:"); returns when the section word changes, leaving the next
// one in fnames::section.
void dslint(int node_base, int ss_base, int cscs_base, int cscr_base);
// Page-relative subsystems of a line's two ends made absolute (only in a
// "TLINES:" section) and tested.
void korva_dslintssn(int ss_base, int& kss, int& mss);

// Before the subsystem solutions of a step: every line's history injections
// into e_s0::ccli and the history part of its end currents.
void dsldyn();
// After them: the end currents completed with the new terminal voltages.
void dslout();
// Position of element (i, j) among the n x n pole counts of e_s7::npolet
// that begin after `base`.
int gettrnp(int n, int base, int i, int j);

// LNK and control-signal exchange of the step.
void lnk_voltages();         // far-end voltages of the LNK ends
void non_lnk_csc_signals();  // control signals across ordinary lines
void lnk_curinj();           // far-end currents of the LNK ends
namespace kv {
// Every linked process but the one at the end of row skip_row is told that
// this run ends (message 75), so that it ends too instead of waiting for
// this one's next message.
void lnk_end_run(int skip_row = 0);
}  // namespace kv
