// engine/state/ctrl.h: run control: run number and count, steps, flags.
#pragma once

namespace ctrl {
inline int mmm = 0;          // run number
inline int nrun = 1;         // number of runs
inline bool multirun = false;
inline bool mrunctrl = false;  // TELMA may ask for one more run at the end of each run
inline int mruntype = 0;       // 2: a slave of a multiple-run master
inline bool firstrun = false, lastrun = false;
inline int ndelt = 0;        // steps of the run
inline double ddelt = 0.0;   // time step saved by korva_initcom
inline int iii = 0;          // step number
inline bool not2trace = false;  // TELMA wants no graphics traffic
inline int rank = 1;         // process rank
inline bool zerot = false;   // times of a snapshot start are reported from the snapshot as zero
}  // namespace ctrl
