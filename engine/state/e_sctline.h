// engine/state/e_sctline.h: totals of the line pre-scan that no line table
// keeps; they grow over all line sections of the first run.
#pragma once

namespace e_sctline {
inline int ncmax = 0;       // largest NCOND of any entry
inline int npolemax = 0;    // largest pole count of a FRE-DEP fit
inline int ncphmax = 0;     // largest NCOND of a FRE-PHASE line
inline int npolephmax = 0;  // largest pole count of a FRE-PHASE fit
inline int offs1 = 0;       // FRE-PHASE buffer slots
inline int tell1 = 0, tell2 = 0, tell3 = 0, tell4 = 0;  // FRE-PHASE term counts
inline int ncmfdmax = 0;    // largest NCOND of an MFDTD line
}  // namespace e_sctline
