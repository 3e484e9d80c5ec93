// engine/state/snpdat.h: snapshot scheduling.
#pragma once

namespace snpdat {
inline int iiisnp = 0;         // step number of the snapshot a run starts from
inline double tsnap = 0.0;     // time of the next timed snapshot
inline double snpinc = 0.0;    // interval between numbered snapshots
inline bool newsnp = false;    // numbered timed snapshots wanted
inline bool snapatend = false; // the timed snapshot goes at the finish time, once that is known
inline int icntsp = 0, icntsprt = 0;
inline bool rtsnap = false;    // a run-time snapshot is being written
inline int nmaxsnp = 10;       // numbered snapshot files before the numbers repeat
// The meaning of the stored values, a mark every snapshot carries; raised
// with every change of a slot's meaning. 1: the anti-aliasing filter's
// input vector (pfft49, slots 37..42) carries its design's h / A6, and the
// component slot of ftn180 holds the cut-off at which the harmonics read
// on-design (the last design's, or the previous call's that a layout-0
// file held, kept across its restart); a transfer function (tfdn10)
// stepped in the modal form keeps its design and state in that form's
// terms, marked by a negative zero in phi(N, 1). 2: the energy balance of
// every line entity (e_tldyn::linebal) follows the line-entity table, with
// the far-end currents of the last step of each line held for a linked
// process (without it a restart allows a line what it could hold); a
// transfer function that the companion form does not hold is stepped in
// the cascade form instead (its states y and the factors of its
// denominator applied to y), its form told from the design its block
// keeps. A file without the mark is 0.
inline constexpr int layout_now = 2;
inline int layout = layout_now;  // mark of the snapshot a run starts from
// 1 when the snapshot a run starts from carried its lines' held-account
// scales, and with them set-up's verdict on each line (earlier files did
// not); set as the file is read.
inline int line_scales = 0;
}  // namespace snpdat
