// engine/hostlink/output_files.h: output channel files, screen plot, progress line.
#pragma once

// mode 1 opens the run's output files, 3 writes one record per file,
// 2 closes them, 0 reports the files of run ctrl::mmm.
void korva_outputfile(int mode);
void korva_screenplot();
void korva_percentcomplete(bool link);
