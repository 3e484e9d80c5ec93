// engine/hostlink/output_files.h: output channel files, screen plot, progress line.
#pragma once

#include <string>

// mode 1 opens the run's output files, 3 writes one record per file,
// 2 closes them, 0 reports the files of run ctrl::mmm.
void korva_outputfile(int mode);
void korva_screenplot();
void korva_percentcomplete(bool link);

// The base the files of output name `name` take (34 characters at most, as
// fnames::onam holds it), without the run number: "case1.out" gives "case1",
// "res.v2/out" gives "res.v2/out".
std::string output_base_name(const std::string& name);
