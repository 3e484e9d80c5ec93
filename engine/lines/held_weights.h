// engine/lines/held_weights.h: what a line holds, judged at its ends, as
// two weight matrices of its end voltages and currents (held_weights.cpp).
#pragma once

namespace kv::lines {
// Forms e_tldyn::heldw(., ., 1, e) (Wv) and (., ., 2, e) (Wi) of line
// entity e (model code `code`, line l, n conductors): a line whose voltage
// and current are the same along it holds v' Wv v + i' Wi i, each mode
// weighed with half its own travel time, its own admittance for the
// voltage and its impedance for the current.
void form_held_weights(int e, int code, int l, int n);
}  // namespace kv::lines
