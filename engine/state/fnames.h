// engine/state/fnames.h: file names and reader state.
#pragma once

#include <string>

namespace fnames {
inline std::string section;   // current section word or directive result (72)
inline std::string dumlin;    // last line read / text argument of numbered messages (72)
inline std::string filename;  // file to open next; after an open the current file (72)
inline std::string inam;      // input file chosen at start-up (34)
inline std::string inam1;     // map file name as typed in the console dialog (34)
inline std::string mapname;   // case map file name (34)
inline std::string snam;      // base name of timed snapshots (34)
inline std::string mnam;      // multiple-run output file name
inline std::string tnam;      // map or snapshot file name used in messages (34)
inline std::string onam;      // output file name
inline std::string rtsnam = "runtime.snp";  // run-time snapshot name
inline int iunit = 49;        // top of the input-unit stack; 49: no file open
inline int iunitout = 0;      // unit of the open output-file set; 0: none
}  // namespace fnames
