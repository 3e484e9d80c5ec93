// engine/state/e_s7.h: travelling-wave and modal lines, and the table of all line entities.
#pragma once

#include <complex>
#include <string>

#include "base/array.h"

namespace e_s7 {
inline int line = 0;             // model 0 and 1 lines read
inline double tstepmin = 1e99;   // shortest travel time below one step seen, in microseconds
inline int ntldtwarn = 0;        // modes shorter than one step still to be read (from the pre-scan)
inline bool tldterr = false;     // the pre-scan found a mode shorter than 0.8 steps
inline int img = 0;              // line entities read (rows of linemodel)
inline int nlmodeu = 0;          // conductor slots used
inline int ntwbufu = 0;          // travelling-wave buffer entries used
inline int ntermtu = 0;          // transformation entries used
inline int npoltu = 0;           // transformation poles used
inline int npolau = 0;           // attenuation poles used
inline int npolzu = 0;           // surge-impedance poles used

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 1> vdck;  // per conductor slot: k-end node voltage at the end of the step
inline Array<double, 1> vdcm;  // per conductor slot: m-end node voltage
inline Array<double, 1> ck;  // per mode: modal history current at the k end
inline Array<double, 1> cm;  // per mode: modal history current at the m end
inline Array<double, 1> ckk;  // per mode, k end: smoothed wave value (model 0) or previous history current (model 1)
inline Array<double, 1> cmm;  // per mode, m end: as `e_s7::ckk`
inline Array<double, 1> a0a;  // per mode: constant term of the attenuation fit
inline Array<double, 1> a0y;  // per mode: modal surge admittance
inline Array<double, 1> fnt;  // per mode: fractional part of the travel time in steps (interpolation weight)
inline Array<double, 2> fk;  // per mode, k end: two weights or saved buffer values of the wave combination
inline Array<double, 2> fm;  // per mode, m end: as `e_s7::fk`
inline Array<double, 1> bk;  // circular travelling-wave buffers of all modes, k end
inline Array<double, 1> bm;  // circular travelling-wave buffers, m end
inline Array<double, 1> vk;  // circular buffers of modal terminal voltages, k end (model 1)
inline Array<double, 1> vm;  // circular buffers of modal terminal voltages, m end (model 1)
inline Array<double, 1> ti;  // modal transformation matrices of all lines, packed
inline Array<double, 1> skvt;  // transformation-fit convolution data
inline Array<double, 1> smvt;  // transformation-fit convolution data
inline Array<double, 1> skit;  // transformation-fit convolution data
inline Array<double, 1> smit;  // transformation-fit convolution data
inline Array<double, 1> alphat;  // transformation-fit coefficients
inline Array<double, 1> lamdat;  // transformation-fit coefficients
inline Array<double, 1> mut;  // transformation-fit coefficients
inline Array<double, 2> dm;  // work matrix of the line reader
inline Array<double, 2> dn;  // work matrix of the line reader
inline Array<double, 1> a;  // work: residues of the line reader
inline Array<double, 1> p;  // work: poles read from the line-constants file
inline Array<double, 1> z;  // work: zeros read from the line-constants file
inline Array<std::complex<double>, 1> ska;  // attenuation convolution state per pole, k end
inline Array<std::complex<double>, 1> sma;  // attenuation convolution state per pole, m end
inline Array<std::complex<double>, 1> alphaa;  // attenuation convolution coefficient per pole
inline Array<std::complex<double>, 1> lamdaa;  // attenuation convolution coefficient per pole
inline Array<std::complex<double>, 1> mua;  // attenuation convolution coefficient per pole
inline Array<std::complex<double>, 1> zreq;  // surge-impedance fit coefficient per pole
inline Array<std::complex<double>, 1> zgc;  // surge-impedance fit coefficient per pole
inline Array<std::complex<double>, 1> cky;  // surge-impedance convolution state per pole, k end
inline Array<std::complex<double>, 1> cmy;  // surge-impedance convolution state per pole, m end
inline Array<double, 1> splitk;  // per line: smoothing factor of the wave values (1.0 for none)
inline Array<double, 2> shapek;  // per line: smoothing factors of the new history currents, first mode and other modes
inline Array<int, 1> npolet;  // pole counts of the transformation fits, packed
inline Array<int, 1> npolez;  // per mode: number of surge-impedance poles
inline Array<int, 1> npolea;  // per mode: number of attenuation poles
inline Array<int, 1> nt;  // per mode: travel time in whole steps, the length of its circular buffers
inline Array<int, 1> m1;  // per mode: present position in its circular buffers
inline Array<int, 1> kss;  // subsystem of the k end of each line
inline Array<int, 1> mss;  // subsystem of the m end of each line
inline Array<int, 1> mode;  // number of conductors (modes) of each line
inline Array<int, 1> mnode;  // per conductor slot: node at the m end
inline Array<int, 1> knode;  // per conductor slot: node at the k end
inline Array<int, 1> model;  // line model: 0 Bergeron, 1 modal frequency-dependent
inline Array<bool, 1> inflength;  // infinite-length option of each line
inline Array<std::string, 1> tlname{200};  // per line: its name text from the line data
inline Array<int, 2> linemodel;  // per line entity, 13 integers: model code (-1 LNK client end, 0 Bergeron, 1 modal, 2 phase domain, 3 MFDTD), index in its model's tables, first conductor slot, LNK role, conductor count, and the first and count of the k-end and m-end send and receive ranges of control signals in `telmav3::cscs` and `telmav3::cscr`
inline Array<double, 3> globaldm;  // per line entity: the conductance matrix stamped into the subsystem matrix
// per line entity: what set-up found of its data: 1 passive (cleared), 2 warned of
// (could not be shown passive), 0 not judged (a restart, which reads no line data)
inline Array<int, 1> fitverdict;
}  // namespace e_s7
