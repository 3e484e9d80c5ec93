// engine/controls/xytable.h: X-Y table component.
//
// xytable_f maps X through the rows (x, y1 .. yN) of a text file (leading
// lines that are blank or whose first word starts with "!" or "/" are
// skipped; x strictly increasing): linear interpolation, or the nearer row
// with STEP set; the end rows' values outside. It walks the file forward as X
// grows and rescans from the first row on a backward jump. State per call:
// 1 storl (reopen), 3 stori (unit, row index of P, rows), 2(N + 1) storf
// (rows P, Q). xytable_t keeps up to 10 points in 110 rtcf: x at +0..+9,
// column j at +10j..+10j+9; TABLE is 10 x 11, column 1 the x values.
// OUT has 10 elements; those beyond N are 0.
#pragma once

#include <string_view>

void xytable_f(std::string_view name, int pmode, int n, int step, double x, double* out);
void xytable_t_cfg(int npts, int n, const double* table);
void xytable_t_exe(int npts, int n, int step, double x, double* out);
