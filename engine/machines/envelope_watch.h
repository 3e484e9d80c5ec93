// engine/machines/envelope_watch.h: the envelope count of the
// permanent-magnet machine's zero-sequence current, for a runaway through
// the one-step interface whose rises are modulated, so that its count of
// steady rises forms no chain.
#pragma once

namespace kv::machines {

// Over windows of at least 20 ms (a cycle at 50 Hz, what a physical
// transient such as a fault's takes to build up; 32 steps at least), the
// zero-sequence current's largest size while the speed is steady (every
// step within 1/64 of the speed the window began at, at least 1/16 pu
// either way: a run-up drives the zero sequence with the cube of the
// speed). A window whose peak is 1.1 times the last's counts; one whose
// peak does not fall keeps the chain, any other breaks it. The run ends at
// the fourth counted window at least, where the peak has grown four times
// since the chain began and the window's growth is at least 7/8 of the
// chain's mean a window (in doublings): a mode keeps its pace, a power of
// the time (a resonance building up) slows at every window. The count
// lives in two store slots (a cleared slot, or one that an earlier build
// left, counts afresh). Returns the window's factor where the run ends, 0
// otherwise.
double count_zero_envelope(double& a, double& b, double x0, double w, double dt);
void watch_zero_envelope(const char* name, double& a, double& b, double x0, double w);

}  // namespace kv::machines
