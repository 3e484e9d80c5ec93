// engine/caseinput/model_data.h: readers of bracketed model data and text
// routines offered to generated code and user component models.
#pragma once

#include <span>
#include <string>
#include <string_view>

// n X-Y pairs of a "{" ... "}" block in the current data file.
void korva_readxy(int n, std::span<double> x, std::span<double> y);
// n rows of m values of a block into a, stored column by column with 100
// rows per column (row i of column j is a[(j - 1) * 100 + i - 1]).
void korva_readmatx(int n, int m, std::span<double> a);
// Skips lines that are blank or begin with "!" on the given unit.
void korva_skipcmnt(int unit);
// The text between the first pair of quotes of line; name unchanged without.
void korva_getfname(std::string_view line, std::string& name);

int getdl(std::string_view text);     // column of the last non-blank, 0 when blank
bool notblank(std::string_view line);  // some of the 72 columns is not blank
double dclean(double x);               // rounded to 8 (or 7) significant digits
std::string int2str2(int width, int n);  // n left-padded with "0" to width
