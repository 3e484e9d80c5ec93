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
}  // namespace snpdat
