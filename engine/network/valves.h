// engine/network/valves.h: power-electronic valves (diode, thyristor and the
// gate-turn-off devices) as switch branches with an ON resistance and
// forward voltage and an OFF resistance. The models decide firing, blocking,
// break-down and recovery once per step; the network solution switches them
// at interpolated instants between the calls.
#pragma once

#include <string>

// Device types d; the component record carries the type code d + 10.
namespace valve {
inline constexpr int diode = 0, thyristor = 1, gto = 2, igbt = 3, mosfet = 4, transistor = 5;
}  // namespace valve

// Gate input n: 1 fires, -1 (or 0 for the gate-turn-off types) blocks, 2
// blocks any type. The firing offset places the order that far before
// e_s1::time when it lies in (0, delt]; otherwise the call carries no
// order instant. A diode (d = 0) blocked with n = 2 is turned into type 2
// in the caller's variable d.
void korva_peswitch2(int ss, int br, double ron, double roff, int n, double offset, int& d,
                     int recovery, double vfb, double vrb, double vf, double tx);
// Older entry: one break-down voltage vb for both directions; a forward
// break-down is always permanent.
void korva_peswitch(int ss, int br, double ron, double roff, int n, double offset, int& d,
                    double vb, double vf, double tx);

// Configured pair: the parameters written once in the begin pass, read back
// every step.
void peswitch1_cfg(int d, int recovery, double ron, double roff, double vfb, double vrb,
                   double vf, double tx);
void peswitch1_exe(int ss, int br, int n, double offset);

// Per-step logic of the valve record at storage::this_: flag 1 when
// `t_order` is a valid order instant.
void korva_peswitch_dyn(double t_order, int flag);

// Reports a safety turn-off: the first two of a run, the second marked
// multiple; `counter` is the record's count.
void korva_safety_msg(double& counter, int d, int br, int ss);
// Display name of a device type, 12 characters blank-padded.
std::string korva_switchname(int d);

// Discontinued thyristor entry: reports and ends the run.
[[noreturn]] void thyr25(int, int, int, double, double, int, double, double, double, double,
                         double, double);
