// engine/state/branches.h: branch tables per branch and subsystem.
#pragma once

#include "base/array.h"

namespace branches {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 2> cbr;  // branch current of the latest solution
inline Array<double, 2> ccbr;  // branch history current source, present step
inline Array<double, 2> ccbrd;  // branch history current source, previous step
inline Array<double, 2> ebr;  // branch source EMF, present step
inline Array<double, 2> ebrd;  // branch source EMF, previous step
inline Array<double, 2> ebron;  // branch EMF while the switch is on
inline Array<double, 2> ebrof;  // branch EMF while the switch is off
inline Array<double, 2> swlevl;  // switching level used by the interpolation
inline Array<double, 2> geq;  // branch conductance, present step (0 for an ideal branch)
inline Array<double, 2> geqon;  // conductance while on (0 for an ideal branch)
inline Array<double, 2> geqof;  // conductance while off
inline Array<double, 2> geqd;  // branch conductance, previous step
inline Array<bool, 2> flipidlbr;  // flag of the ideal-branch processing, cleared when the branches are read
inline Array<bool, 1> geqchange;  // the branch conductance changed (subsystem being solved)
inline Array<double, 2> rlg;  // series R-L-C companion coefficient geq × RL
inline Array<double, 2> rcg;  // series R-L-C companion coefficient geq × RC
inline Array<double, 2> rcl;  // series R-L-C companion coefficient geq × RL × RC
inline Array<double, 2> rsc;  // series R-L-C companion coefficient geq × RL × (R + RC)
inline Array<double, 2> rsl;  // series R-L-C companion coefficient geq × RC × (R + RL)
inline Array<double, 2> ccl;  // inductor history current, present step
inline Array<double, 2> ccld;  // inductor history current, previous step
inline Array<double, 2> ccc;  // capacitor history current, present step
inline Array<double, 2> cccd;  // capacitor history current, previous step
inline Array<double, 2> g2l;  // 1/RL of the branch inductance (0 when there is none)
inline Array<double, 2> g2c;  // 1/RC of the branch capacitance (0 when there is none)
inline Array<double, 2> v12l;  // internal voltage of the series R-L-C branch
inline Array<double, 2> v20l;  // second internal voltage of the series R-L-C branch
inline Array<int, 1> nsw;  // number of switch branches of each subsystem
inline Array<int, 2> brnsw;  // list of the switch branches of each subsystem
inline Array<int, 2> iet;  // to-node of the branch (0 is ground)
inline Array<int, 2> ief;  // from-node of the branch (0 is ground)
inline Array<int, 2> thisbr;  // index in `storage::stori` of the component record that owns the branch; 0 for none
inline Array<bool, 2> resistor;  // the branch has a resistance
inline Array<bool, 2> inductor;  // the branch has an inductance
inline Array<bool, 2> capacitr;  // the branch has a capacitance
inline Array<bool, 2> source;  // the branch has a source EMF
inline Array<bool, 2> switch_;  // the branch is a switch
inline Array<bool, 2> idealbr;  // the branch is ideal (zero impedance)
inline Array<bool, 2> openbr;  // the switch branch is open
inline Array<bool, 2> defrdbr;  // the branch is a current-source branch
}  // namespace branches
