// Stand-in until the network state initialisation lands: the cleared arrays
// of the array table and the defaults the case reader relies on.
#include <string>

#include "caseinput/initialz.h"
#include "base/text.h"
#include "runctl/array_table.h"
#include "state/ctrl.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/options.h"
#include "state/outppp.h"

void korva_initialz() {
  korva::clear_arrays(korva::Cleared::everyRun);
  if (ctrl::mmm == 1) korva::clear_arrays(korva::Cleared::firstRun);
  outppp::mplt = 0;
  options::prndim = options::prnparm = options::echo = false;
  for (std::size_t ss = 1; ss <= int2::glvl.size(); ++ss) int2::glvl(static_cast<int>(ss)) = 0.001;
  for (std::size_t ss = 1; ss <= ideal::gonmax.size(); ++ss) ideal::gonmax(static_cast<int>(ss)) = 1.0e8;
  for (Array<bool, 1>* a : {&options::interpss, &options::xterpsrc, &options::rmchatter, &options::dtchatter})
    for (std::size_t ss = 1; ss <= a->size(); ++ss) (*a)(static_cast<int>(ss)) = true;
  for (std::size_t k = 1; k <= outppp::pgbname.size(); ++k) outppp::pgbname(static_cast<int>(k)) = korva::pad("PGB", 200);
}
